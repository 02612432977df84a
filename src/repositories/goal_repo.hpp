#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

// What a person enters for a savings goal: the values its creation and every change write. Each field is stored
// and written under its name; the page sends it under the key beside it.
struct GoalEntry {
    std::string name;
    std::int64_t target_amount;
    // Kept as the page sent it; it is not checked to be a date.
    std::optional<std::string> target_date;
    std::optional<std::int64_t> category_id;
};

template <> struct record::Description<GoalEntry> {
    using R = GoalEntry;
    static constexpr std::string_view name = "GoalEntry";
    // What the goal aims at: the values its audit rows record.
    static constexpr auto aim = std::make_tuple(required("name", &R::name),
        required("target_amount", &R::target_amount).sent_as("targetAmount"),
        optional("target_date", &R::target_date).sent_as("targetDate"));
    static constexpr auto category = std::make_tuple(optional("category_id", &R::category_id).sent_as("categoryId"));
    static constexpr auto fields = std::tuple_cat(aim, category);
};

// A goal not stored yet, as the page creates it: its profile and the entry; it starts active. The create command's
// arguments.
struct NewGoal : GoalEntry {
    std::int64_t person_id;
};

template <> struct record::Description<NewGoal> {
    using R = NewGoal;
    static constexpr std::string_view name = "NewGoal";
    static constexpr auto person = std::make_tuple(required("person_id", &R::person_id).sent_as("personId"));
    // What the creation of a goal records in the audit log.
    static constexpr auto recorded = std::tuple_cat(person, Description<GoalEntry>::aim);
    static constexpr auto fields = std::tuple_cat(person, Description<GoalEntry>::fields);
};

// A savings goal of a profile. Its progress is not stored: it is worked out from the savings transfers booked
// on its category whenever the page asks.
struct SavingsGoal : NewGoal {
    std::int64_t id;
    bool is_active;
};

template <> struct record::Description<SavingsGoal> {
    using R = SavingsGoal;
    static constexpr std::string_view name = "SavingsGoal";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<NewGoal>::fields,
        std::make_tuple(required("is_active", &R::is_active)));
};

// What a change of a goal writes: the entry and whether the goal is still active; the profile stays. Absent
// optional values clear their columns. The update command's arguments.
struct GoalChange : GoalEntry {
    std::int64_t id;
    bool is_active;
};

template <> struct record::Description<GoalChange> {
    using R = GoalChange;
    static constexpr std::string_view name = "GoalChange";
    static constexpr auto state = std::make_tuple(required("is_active", &R::is_active).sent_as("isActive"));
    // What a change of a goal records in the audit log.
    static constexpr auto recorded = std::tuple_cat(Description<GoalEntry>::aim, state);
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<GoalEntry>::fields, state);
};

namespace goal_repo {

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
