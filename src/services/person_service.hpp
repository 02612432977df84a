#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "repositories/person_repo.hpp"

// The profile writes, each one write transaction with its audit row. Names and years are taken as given: a
// profile has no validation rule of its own.
namespace person_service {

// A new profile is never primary and has no start year.
[[nodiscard]] Result<Person> create_person(db::Connection& connection, const std::string& name);
// Without a year the stored start year stays; a year of 0 clears it.
[[nodiscard]] Result<Person> update_person(db::Connection& connection, std::int64_t id, const std::string& name,
    std::optional<std::int32_t> planning_start_year);
// Moves the start year to an earlier year only; a later year, or a profile without one, is left unchanged.
[[nodiscard]] Result<Person> extend_planning_start_year(db::Connection& connection, std::int64_t id, std::int32_t year);
// Refuses the last profile with the coded error `last_profile`; any failure rolls the whole deletion back.
[[nodiscard]] Result<void> delete_person(db::Connection& connection, std::int64_t id);

}
