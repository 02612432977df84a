#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// What a profile received, spent, saved and paid off in one budget month, in signed cents (refunds negative).
struct MonthlyTotals {
    std::int64_t income;
    std::int64_t expenses;
    std::int64_t savings;
    std::int64_t debt_payments;
};

template <> struct record::Description<MonthlyTotals> {
    using R = MonthlyTotals;
    static constexpr std::string_view name = "MonthlyTotals";
    static constexpr auto fields = std::make_tuple(required("income", &R::income), required("expenses", &R::expenses),
        required("savings", &R::savings), required("debt_payments", &R::debt_payments));
};

struct YearlyTotalsMonth {
    std::int32_t month;
    std::int64_t income;
    std::int64_t expenses;
    std::int64_t savings;
    std::int64_t debt_payments;
};

template <> struct record::Description<YearlyTotalsMonth> {
    using R = YearlyTotalsMonth;
    static constexpr std::string_view name = "YearlyTotalsMonth";
    static constexpr auto fields = std::make_tuple(required("month", &R::month), required("income", &R::income),
        required("expenses", &R::expenses), required("savings", &R::savings),
        required("debt_payments", &R::debt_payments));
};

// Always twelve months, 1 to 12 in order.
struct YearlyTotals {
    std::int32_t year;
    std::vector<YearlyTotalsMonth> months;
};

template <> struct record::Description<YearlyTotals> {
    using R = YearlyTotals;
    static constexpr std::string_view name = "YearlyTotals";
    static constexpr auto fields = std::make_tuple(required("year", &R::year), required("months", &R::months));
};

// The net amount of one category in a month: split transactions count through their parts.
struct CategoryTotal {
    std::int64_t category_id;
    std::int64_t total;
};

template <> struct record::Description<CategoryTotal> {
    using R = CategoryTotal;
    static constexpr std::string_view name = "CategoryTotal";
    static constexpr auto fields
        = std::make_tuple(required("category_id", &R::category_id), required("total", &R::total));
};

struct CategoryMonthTotal {
    std::int64_t category_id;
    std::int32_t month;
    std::int64_t total;
};

template <> struct record::Description<CategoryMonthTotal> {
    using R = CategoryMonthTotal;
    static constexpr std::string_view name = "CategoryMonthTotal";
    static constexpr auto fields = std::make_tuple(
        required("category_id", &R::category_id), required("month", &R::month), required("total", &R::total));
};

// An existing transaction that looks like the one being entered by hand.
struct ManualDuplicate {
    std::int64_t id;
    std::string date;
    std::int64_t amount;
    // The counterparty as stored, else the description, else "".
    std::string name;
    std::string flow_type;
    std::int64_t days_apart;
    bool counterparty_match;
    bool imported;
};

template <> struct record::Description<ManualDuplicate> {
    using R = ManualDuplicate;
    static constexpr std::string_view name = "ManualDuplicate";
    static constexpr auto fields
        = std::make_tuple(required("id", &R::id), required("date", &R::date), required("amount", &R::amount),
            required("name", &R::name), required("flow_type", &R::flow_type), required("days_apart", &R::days_apart),
            required("counterparty_match", &R::counterparty_match), required("imported", &R::imported));
};

// One category's average net amount per month over a window of months.
struct CategoryTypicalMonthly {
    std::int64_t category_id;
    std::int64_t average_monthly;
    std::string period_start;
    std::string period_end;
    std::int64_t months;
    std::int64_t active_months;
};

template <> struct record::Description<CategoryTypicalMonthly> {
    using R = CategoryTypicalMonthly;
    static constexpr std::string_view name = "CategoryTypicalMonthly";
    static constexpr auto fields
        = std::make_tuple(required("category_id", &R::category_id), required("average_monthly", &R::average_monthly),
            required("period_start", &R::period_start), required("period_end", &R::period_end),
            required("months", &R::months), required("active_months", &R::active_months));
};

// A transaction that the manual duplicate check looks at.
struct DuplicateCandidate {
    std::int64_t id;
    std::string date;
    std::int64_t amount;
    std::optional<std::string> counterparty;
    std::optional<std::string> description;
    std::string flow_type;
    // Written by an import.
    bool imported;
};

// A payment booked without an import hash, which a bank line of the same payment must not book again.
struct BookedCandidate {
    std::int64_t id;
    std::string date;
    std::int64_t amount;
    std::optional<std::string> counterparty;
    std::string flow_type;
};

// The dates a duplicate candidate is searched in, all "YYYY-MM-DD" and all bounds included: its booking date,
// and an effective-date range that holds every row booked in the window (it selects nothing more, but lets the
// (person_id, effective_date) index find the few rows instead of reading the profile's whole history).
struct DuplicateWindow {
    std::string booked_from;
    std::string booked_to;
    std::string effective_from;
    std::string effective_to;
};

// The net amount of one category in one budget month.
struct CategoryMonthNet {
    std::int64_t category_id;
    std::int64_t total;
};

// The read side of the ledger: totals, the candidates of the manual duplicate check, the monthly amounts that the
// typical amounts are made from, and the queries of re-categorising by counterparty.
namespace ledger_totals_repo {

// The split-aware row source of every per-category sum, with the columns person_id, category_id,
// effective_date and signed: each unsplit transaction in its own category, and each split part in the part's
// category, both signed by the transaction's refund flag. Every flow type takes part.
extern const std::string_view SIGNED_CATEGORY_ROWS;

// The statements of the period reads. They are named here so that tests can check that each one walks the
// (person_id, effective_date) index rather than every row of the profile.
const std::string& monthly_totals_sql();
const std::string& category_totals_sql();
const std::string& category_totals_for_year_sql();
const std::string& typical_monthly_sql();

// The four flow-type totals of a budget month; a split transaction counts once with its own amount and internal
// transfers count in none of them.
[[nodiscard]] Result<MonthlyTotals> get_monthly_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<YearlyTotals> get_yearly_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year);
// One entry per category with rows in the month, including one whose rows net to 0; in no set order.
[[nodiscard]] Result<std::vector<CategoryTotal>> get_category_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);
// One entry per category and month of the year with rows; in no set order.
[[nodiscard]] Result<std::vector<CategoryMonthTotal>> get_category_totals_for_year(
    db::Connection& connection, std::int64_t person_id, std::int32_t year);

// The profile's transactions with the amount and flow type within the window, other than `exclude_id`, in the
// order the database yields them.
[[nodiscard]] Result<std::vector<DuplicateCandidate>> duplicate_candidates(db::Connection& connection,
    std::int64_t person_id, std::int64_t amount, std::string_view flow_type, const DuplicateWindow& window,
    std::int64_t exclude_id);

// Takes each booked candidate as it is read. The record is filled anew for every row, so that thousands of rows cost
// no memory of their own: what is kept of it is copied.
using VisitBooked = std::function<void(const BookedCandidate&)>;

// The statements of the two reads below, named so that tests can check that each one finds every column it takes
// in the index of the payments booked by hand and never reads the rows.
const std::string& hashless_in_window_sql();
const std::string& hashless_on_account_in_window_sql();

// The profile's transactions without an import hash (typed, or made by the recurring catch-up) booked within the
// window, on `account_id` when one is given, else on any account; in no set order.
[[nodiscard]] Result<void> visit_hashless_in_window(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int64_t> account_id, const DuplicateWindow& window, const VisitBooked& visit);
// The same for every profile's transactions on the account.
[[nodiscard]] Result<void> visit_hashless_on_account_in_window(
    db::Connection& connection, std::int64_t account_id, const DuplicateWindow& window, const VisitBooked& visit);

// Per category and budget month ("YYYY-MM" of the effective date) in [period_start, period_end), the net amount,
// leaving out the months that net to 0; in no set order.
[[nodiscard]] Result<std::vector<CategoryMonthNet>> category_month_nets(
    db::Connection& connection, std::int64_t person_id, std::string_view period_start, std::string_view period_end);

// The flow-type group of a live category of the profile; none when the profile has no such category.
[[nodiscard]] Result<std::optional<std::string>> query_target_category_group(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id);

// The ids of the profile's transactions of that flow type, outside the category, whose counterparty has the
// matching key `match_key`, in the order the database yields them. A row that cannot be read fails the whole
// query: leaving it out would move fewer transactions than the user was told.
[[nodiscard]] Result<std::vector<std::int64_t>> find_counterparty_matches(db::Connection& connection,
    std::int64_t person_id, std::string_view flow_type, std::int64_t excluded_category_id, std::string_view match_key);

// Answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> set_transaction_category(
    db::Connection& connection, std::int64_t transaction_id, std::int64_t category_id);

}
