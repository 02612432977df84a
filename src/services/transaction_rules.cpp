/*
 * Checks the fields of a transaction and works out the budget month its booking date counts for.
 * Dates are read in two ways: user input must pass the strict ISO form, while stored dates may
 * also carry a signed year, and one that does not read is reported as a database error. The
 * start-year rules let an unreadable new date pass, so callers need to run the date check before
 * them. Account links, settings and the start year are looked up afresh through the caller's
 * connection.
 */
#include "services/transaction_rules.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "core/dates.hpp"
#include "core/format.hpp"
#include "core/money.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/settings_repo.hpp"

namespace transaction_rules {

namespace {

// The accepted spellings, compared exactly, so "Inflow" is refused. The rules below repeat some of
// these texts as literals, which have to change together with this list.
constexpr std::array<std::string_view, 5> FLOW_TYPES
    = { "inflow", "outflow", "debt_payment", "savings_transfer", "internal_transfer" };

// Applies when the setting is missing or is not a readable number: inflows booked from the 27th on
// then count for the next month.
constexpr std::uint32_t DEFAULT_LATE_INCOME_DAY = 27;

// The upper bound given to the parser is the largest 32-bit value, so the cast at the end cannot
// cut the number short.
std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    auto value = dates::parse_decimal(text, false, 0, std::numeric_limits<std::uint32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A date as the system writes one (`dates::naive_date_to_string`): "YYYY-MM-DD", or a signed year outside 0 to 9999.
std::optional<dates::Date> read_date(std::string_view text)
{
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        return dates::parse_calendar_date(text);
    return dates::parse_iso_date(text);
}

// A date the system holds is one it checked or wrote itself; one that does not read is a damaged row.
Result<dates::Date> read_stored_date(std::string_view text)
{
    auto date = read_date(text);
    if (!date)
        return std::unexpected(AppError::database(text::format("Unreadable stored date {}", text::debug_quoted(text))));
    return *date;
}

// Leaves it to the caller what an unreadable date means, unlike `read_stored_date`, which turns it
// into an error.
std::optional<std::int32_t> read_year(std::string_view date)
{
    auto read = read_date(date);
    if (!read)
        return std::nullopt;
    return static_cast<int>(read->year());
}

AppError before_start_year_error(std::string_view date, std::int32_t start_year)
{
    return AppError::before_start_year(
        text::format("Transaction date {} is before the planning start year {}", date, start_year));
}

}

Result<void> validate_transaction_input(std::string_view flow_type, std::int64_t amount,
    std::optional<std::int64_t> destination_account_id, std::int64_t account_id, bool is_refund)
{
    if (std::ranges::find(FLOW_TYPES, flow_type) == FLOW_TYPES.end())
        return std::unexpected(AppError::validation(text::format("Invalid flow type: {}", flow_type)));
    // Zero is refused along with negative amounts, so the limit check after this one sees positive
    // values only.
    if (amount <= 0)
        return std::unexpected(AppError::validation("Amount must be positive (cents)"));
    TRY(money::check_amount(amount));
    if (flow_type == "internal_transfer" && !destination_account_id)
        return std::unexpected(AppError::validation("Internal transfers require a destination account"));
    // Holds for every flow type, because a destination may be given on all of them: an outflow
    // from account 4 to account 4 is refused although it needs no destination.
    if (destination_account_id && *destination_account_id == account_id)
        return std::unexpected(AppError::validation("Source and destination account cannot be the same"));
    if (is_refund && flow_type != "outflow")
        return std::unexpected(AppError::validation("Refund flag can only be set on outflow transactions"));
    return {};
}

// Uses the ISO reader directly and not `read_date`, so a signed year is refused as input even
// though a stored date may have one. A day that does not exist, such as 2024-02-30, fails as well.
Result<void> validate_date(std::string_view date)
{
    if (!dates::parse_iso_date(date))
        return std::unexpected(
            coded_validation_error("invalid_date", text::format("Not a valid calendar date (YYYY-MM-DD): {}", date)));
    return {};
}

// The source account is checked first, and the second query runs only when a destination is given.
// Each has its own message, so the user can tell which account to change.
Result<void> validate_accounts_linked(db::Connection& connection, std::int64_t person_id, std::int64_t account_id,
    std::optional<std::int64_t> destination_account_id)
{
    if (!TRY(account_repo::query_account_linked(connection, person_id, account_id)))
        return std::unexpected(AppError::validation("The selected account is not linked to this profile"));
    if (destination_account_id
        && !TRY(account_repo::query_account_linked(connection, person_id, *destination_account_id)))
        return std::unexpected(AppError::validation("The destination account is not linked to this profile"));
    return {};
}

// With the shift on and the default day, an inflow booked on 2024-12-27 gives 2025-01-01, while
// one booked on 2024-12-26 gives 2024-12-01. Any other flow type stays in its own month and
// returns before the settings are read.
Result<std::string> compute_effective_date(
    db::Connection& connection, std::string_view date, std::string_view flow_type)
{
    auto booked = TRY(read_stored_date(date));
    if (flow_type != "inflow")
        return first_of_month(booked);
    // Both settings are compared as stored: no trimming, no case folding. A missing key means the default.
    auto shift = TRY(settings_repo::get(connection, "late_income_shift"));
    // The shift is on unless a stored value says otherwise, and any text other than "active" turns
    // it off.
    if (shift && *shift != "active")
        return first_of_month(booked);
    auto day_setting = TRY(settings_repo::get(connection, "late_income_day"));
    std::uint32_t late_income_day = DEFAULT_LATE_INCOME_DAY;
    // A stored text that is not a 32-bit number falls back to the default day instead of failing
    // the write.
    if (day_setting)
        late_income_day = parse_u32(*day_setting).value_or(DEFAULT_LATE_INCOME_DAY);
    // No range check: 0 moves every inflow, a day above 31 moves none.
    if (static_cast<unsigned>(booked.day()) >= late_income_day)
        return first_of_next_month(booked);
    return first_of_month(booked);
}

std::string first_of_month(dates::Date date)
{
    return dates::naive_date_to_string(date.year() / date.month() / 1);
}

std::string first_of_next_month(dates::Date date)
{
    // The month is added to a year and month without a day, which carries the year (2024-12
    // becomes 2025-01) and avoids a date such as 31 February on the way.
    auto next = date.year() / date.month() + std::chrono::months(1);
    return dates::naive_date_to_string(next / 1);
}

// `transaction_service` also calls this for the error alone and drops the pair, to stop a write on
// a row whose date does not read.
Result<std::pair<std::int32_t, std::uint32_t>> year_month_of(std::string_view stored_date)
{
    auto date = TRY(read_stored_date(stored_date));
    return std::pair<std::int32_t, std::uint32_t> { static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()) };
}

// With a start year of 2024, a change from 2024-01-05 to 2023-12-31 gives true, and one from
// 2022-06-01 to 2023-12-31 gives false.
Result<bool> moves_before_start_year(
    std::string_view new_date, std::string_view stored_date, std::optional<std::int32_t> start_year)
{
    if (!start_year)
        return false;
    // The new date decides first. The stored one is read only when the new year lies before the
    // start year, so a damaged stored date does not block other edits here.
    auto new_year = read_year(new_date);
    if (!new_year || *new_year >= *start_year)
        return false;
    auto stored = TRY(read_stored_date(stored_date));
    return static_cast<int>(stored.year()) >= *start_year;
}

// The start year itself is allowed: with 2024 set, 2024-01-01 passes and 2023-12-31 fails. A
// profile without a start year has no limit.
Result<void> check_start_year_for_new(db::Connection& connection, std::int64_t person_id, std::string_view date)
{
    auto start_year = TRY(person_repo::get_planning_start_year(connection, person_id));
    if (!start_year)
        return {};
    auto year = read_year(date);
    if (year && *year < *start_year)
        return std::unexpected(before_start_year_error(date, *start_year));
    return {};
}

Result<void> check_start_year_for_change(
    db::Connection& connection, std::int64_t person_id, std::string_view new_date, std::string_view stored_date)
{
    auto start_year = TRY(person_repo::get_planning_start_year(connection, person_id));
    // The start year can be dereferenced in the error because the check never gives true without
    // one.
    if (TRY(moves_before_start_year(new_date, stored_date, start_year)))
        return std::unexpected(before_start_year_error(new_date, *start_year));
    return {};
}

}
