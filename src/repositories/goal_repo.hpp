#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

class JsonWriter;

// A savings goal of a profile. Its progress is not stored: it is worked out from the savings transfers booked
// on its category whenever the page asks.
struct SavingsGoal {
    std::int64_t id;
    std::int64_t person_id;
    std::string name;
    std::int64_t target_amount;
    // Kept as the page sent it; it is not checked to be a date.
    std::optional<std::string> target_date;
    std::optional<std::int64_t> category_id;
    bool is_active;
};

void write_json(JsonWriter& writer, const SavingsGoal& goal);

// The values of a new goal; it starts active.
struct NewGoal {
    std::int64_t person_id;
    std::string name;
    std::int64_t target_amount;
    std::optional<std::string> target_date;
    std::optional<std::int64_t> category_id;
};

// What a change of a goal writes: every field but the profile. Absent optional values clear their columns.
struct GoalChange {
    std::string name;
    std::int64_t target_amount;
    std::optional<std::string> target_date;
    std::optional<std::int64_t> category_id;
    bool is_active;
};

namespace goal_repo {

// The columns of a `SavingsGoal`, in its field order.
inline constexpr std::string_view GOAL_COLUMNS
    = "id, person_id, name, target_amount, target_date, category_id, is_active";

// The profile's active goals by name, in binary collation (upper case before lower case).
[[nodiscard]] Result<std::vector<SavingsGoal>> list_active(db::Connection& connection, std::int64_t person_id);
// Any goal by its id, active or not; none when no row has the id.
[[nodiscard]] Result<std::optional<SavingsGoal>> get(db::Connection& connection, std::int64_t id);
// Checks nothing: the table's constraints refuse a target that is not positive and unknown profiles or
// categories.
[[nodiscard]] Result<std::int64_t> insert(db::Connection& connection, const NewGoal& goal);
// Answers the number of changed rows (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> update(db::Connection& connection, std::int64_t id, const GoalChange& change);
// The cents saved towards a goal on that category: every savings transfer of the profile booked on the
// category, whatever its date. Only a transaction's own category counts, not the categories of its splits.
[[nodiscard]] Result<std::int64_t> progress(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id);

}
