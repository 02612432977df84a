#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/db_state.hpp"
#include "repositories/person_repo.hpp"

// The profile commands. None of them emits an event: the page reloads the profiles itself.
namespace commands {

[[nodiscard]] Result<Person> get_person(DbState& db, std::int64_t id);
[[nodiscard]] Result<std::vector<Person>> list_persons(DbState& db);
[[nodiscard]] Result<Person> create_person(DbState& db, std::string name);
[[nodiscard]] Result<Person> update_person(
    DbState& db, std::int64_t id, std::string name, std::optional<std::int32_t> planning_start_year);
[[nodiscard]] Result<Person> extend_planning_start_year(DbState& db, std::int64_t id, std::int32_t year);
[[nodiscard]] Result<void> delete_person(DbState& db, std::int64_t id);

}
