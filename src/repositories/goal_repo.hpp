#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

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

template <> struct record::Description<SavingsGoal> {
    using R = SavingsGoal;
    static constexpr std::string_view name = "SavingsGoal";
    static constexpr auto fields
        = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id), required("name", &R::name),
            required("target_amount", &R::target_amount), optional("target_date", &R::target_date),
            optional("category_id", &R::category_id), required("is_active", &R::is_active));
};

// A goal not stored yet, as the page creates it: no id, and it starts active. The create command's arguments.
struct NewGoal : SavingsGoal { };

template <> struct record::Description<NewGoal> {
    using R = SavingsGoal;
    static constexpr std::string_view name = "NewGoal";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("name", &R::name),
        required("targetAmount", &R::target_amount), optional("targetDate", &R::target_date),
        optional("categoryId", &R::category_id));
};

// What a change of a goal writes: every field but the profile; absent optional values clear their columns. The
// update command's arguments.
struct GoalChange : SavingsGoal { };

template <> struct record::Description<GoalChange> {
    using R = SavingsGoal;
    static constexpr std::string_view name = "GoalChange";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name),
        required("targetAmount", &R::target_amount), optional("targetDate", &R::target_date),
        optional("categoryId", &R::category_id), required("isActive", &R::is_active));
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
[[nodiscard]] Result<std::int64_t> update(db::Connection& connection, const GoalChange& change);
// The cents saved towards a goal on that category: every savings transfer of the profile booked on the
// category, whatever its date. Only a transaction's own category counts, not the categories of its splits.
[[nodiscard]] Result<std::int64_t> progress(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id);

}
