/*
 * Declares the budget commands and the argument records they take. A request's JSON is read into
 * one of these structs through the record::Description specialisations at the end, and the struct
 * is then passed by value beside the shared DbState. Setting, locking and copying also take the
 * AppHandle, through which events reach the page; the preview takes none. The camelCase keys in
 * the descriptions are what the page sends, so renaming a member is an inner matter while renaming
 * a key changes the contract.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "services/budget_service.hpp"

namespace commands {

struct BudgetArgs {
    std::int64_t person_id;
    std::int64_t category_id;
    std::int32_t year;
    std::int32_t month;
    std::int64_t planned_amount;
};

struct MonthLockArgs {
    std::int64_t person_id;
    std::int32_t year;
    std::int32_t month;
    bool locked;
};

// The two months of a copy; the copy itself also says whether it overwrites what the destination plans.
struct BudgetCopyPreview {
    std::int64_t person_id;
    std::int32_t src_year;
    std::int32_t src_month;
    std::int32_t dst_year;
    std::int32_t dst_month;
};

// Inherits the months instead of repeating them, so a preview and the copy it announces are asked
// for with the same five keys.
struct BudgetCopy : BudgetCopyPreview {
    bool overwrite;
};

[[nodiscard]] Result<void> set_budget(DbState& db, AppHandle& app, BudgetArgs budget);
[[nodiscard]] Result<void> lock_month(DbState& db, AppHandle& app, MonthLockArgs args);
// Answers the number of rows written into the destination month.
[[nodiscard]] Result<std::int64_t> copy_budgets_forward(DbState& db, AppHandle& app, BudgetCopy copy);
// Answers [rows a copy would add, rows whose category the destination already plans].
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> preview_budgets_forward(
    DbState& db, BudgetCopyPreview copy);

}

template <> struct record::Description<commands::BudgetArgs> {
    using R = commands::BudgetArgs;
    static constexpr std::string_view name = "BudgetArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("categoryId", &R::category_id),
            required("year", &R::year), required("month", &R::month), required("plannedAmount", &R::planned_amount));
};

template <> struct record::Description<commands::MonthLockArgs> {
    using R = commands::MonthLockArgs;
    static constexpr std::string_view name = "MonthLockArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("year", &R::year),
        required("month", &R::month), required("locked", &R::locked));
};

template <> struct record::Description<commands::BudgetCopyPreview> {
    using R = commands::BudgetCopyPreview;
    static constexpr std::string_view name = "BudgetCopyPreview";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("srcYear", &R::src_year), required("srcMonth", &R::src_month), required("dstYear", &R::dst_year),
        required("dstMonth", &R::dst_month));
};

template <> struct record::Description<commands::BudgetCopy> {
    using R = commands::BudgetCopy;
    static constexpr std::string_view name = "BudgetCopy";
    // Pointers to members of the base also work on a BudgetCopy, so the inherited fields are
    // joined on rather than listed again. A field added to the preview's description is thereby
    // read for the copy too.
    static constexpr auto fields = std::tuple_cat(record::Description<commands::BudgetCopyPreview>::fields,
        std::make_tuple(required("overwrite", &R::overwrite)));
};
