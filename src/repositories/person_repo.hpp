#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// What a profile is given: its name and the first year its planner shows (none when the profile keeps no start
// year of its own).
struct PersonEntry {
    std::string name;
    std::optional<std::int32_t> planning_start_year {};
};

template <> struct record::Description<PersonEntry> {
    using R = PersonEntry;
    static constexpr std::string_view name = "PersonEntry";
    static constexpr auto fields
        = std::make_tuple(required("name", &R::name), optional("planning_start_year", &R::planning_start_year));
};

// One profile (a person of the household).
struct Person : PersonEntry {
    std::int64_t id;
    bool is_primary;
};

template <> struct record::Description<Person> {
    using R = Person;
    static constexpr std::string_view name = "Person";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name),
        required("is_primary", &R::is_primary), optional("planning_start_year", &R::planning_start_year));
};

namespace person_repo {

// Inserts a profile that is not primary; answers its id.
[[nodiscard]] Result<std::int64_t> insert_person(db::Connection& connection, const PersonEntry& person);
// Moves the profile's start year back to the given year when it has one later than that; a profile without a
// start year keeps none.
[[nodiscard]] Result<void> lower_planning_start_year(db::Connection& connection, std::int64_t id, std::int32_t year);
// A missing profile is the "no rows" error.
[[nodiscard]] Result<Person> get_person(db::Connection& connection, std::int64_t id);
// The primary profile (or profiles) first, then the others by ascending id.
[[nodiscard]] Result<std::vector<Person>> list_persons(db::Connection& connection);
// Writes the entry as given; answers the number of rows changed (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> update_person(db::Connection& connection, std::int64_t id, const PersonEntry& entry);
// The profile's start year, none when it has none; a missing profile is the "no rows" error.
[[nodiscard]] Result<std::optional<std::int32_t>> get_planning_start_year(db::Connection& connection, std::int64_t id);
// Whether at least one profile is primary.
[[nodiscard]] Result<bool> count_primary_persons(db::Connection& connection);
[[nodiscard]] Result<void> promote_lowest_id_to_primary(db::Connection& connection);
[[nodiscard]] Result<std::int64_t> count_persons(db::Connection& connection);
// Removes the profile with everything only it owns and hands its shared accounts over to another linked
// profile; when no primary profile is left, the lowest id becomes primary. Runs inside the caller's write
// transaction.
[[nodiscard]] Result<void> delete_person(db::Connection& connection, std::int64_t id);

}
