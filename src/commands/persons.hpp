/*
 * Argument records of the profile commands, with descriptions that say which JSON key fills which
 * field and which key may be missing.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "repositories/person_repo.hpp"

// The profile commands. None of them emits an event: the page reloads the profiles itself.
namespace commands {

struct NewPersonArgs {
    std::string name;
};

struct PersonChange {
    std::int64_t id;
    std::string name;
    // Stays empty when the request gives no year; the command hands that on to person_service and
    // puts no year in its place.
    std::optional<std::int32_t> planning_start_year;
};

// Carries no name, unlike PersonChange, so the start year can be sent without sending the name
// again.
struct PlanningStartExtension {
    std::int64_t id;
    std::int32_t year;
};

}

template <> struct record::Description<commands::NewPersonArgs> {
    using R = commands::NewPersonArgs;
    static constexpr std::string_view name = "NewPersonArgs";
    static constexpr auto fields = std::make_tuple(required("name", &R::name));
};

template <> struct record::Description<commands::PersonChange> {
    using R = commands::PersonChange;
    static constexpr std::string_view name = "PersonChange";
    // A change without a name is refused on reading, even when only the year is meant to change.
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), optional("planningStartYear", &R::planning_start_year));
};

template <> struct record::Description<commands::PlanningStartExtension> {
    using R = commands::PlanningStartExtension;
    static constexpr std::string_view name = "PlanningStartExtension";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("year", &R::year));
};
