#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/dates.hpp"
#include "db/connection.hpp"

// The rules a transaction must satisfy before it is written, and the derivations that turn a booking date into
// the budget month it counts for. None of them keeps state; the ones that read take the caller's connection,
// which the caller holds locked.
namespace transaction_rules {

// The field rules of a new or changed transaction, in a fixed order: the first that fails decides. A destination
// account is allowed on every flow type; only an internal transfer needs one.
[[nodiscard]] Result<void> validate_transaction_input(std::string_view flow_type, std::int64_t amount,
    std::optional<std::int64_t> destination_account_id, std::int64_t account_id, bool is_refund);

// A date is "YYYY-MM-DD" exactly as a calendar date writes itself back: two-digit month and day, a four-digit
// year, nothing before or after, and the day must exist. Fails with the code "invalid_date".
[[nodiscard]] Result<void> validate_date(std::string_view date);

// Whether the profile has a link row to the account (and to the destination account, when one is given). The
// account's own state is not looked at: an archived account that is still linked passes.
[[nodiscard]] Result<void> validate_accounts_linked(db::Connection& connection, std::int64_t person_id,
    std::int64_t account_id, std::optional<std::int64_t> destination_account_id);

// The first day of the budget month the transaction counts for. An inflow booked on or after the late-income
// day counts for the next month while the late-income shift is on; the two settings are read on every call. The
// date is one that passed `validate_date` or one the system wrote; one that is no calendar date is the database
// error of an unreadable stored date.
[[nodiscard]] Result<std::string> compute_effective_date(
    db::Connection& connection, std::string_view date, std::string_view flow_type);

// The first day of the date's month, and of the month after it, written as dates are stored.
std::string first_of_month(dates::Date date);
std::string first_of_next_month(dates::Date date);

// The year and month of a stored date, for event payloads. A stored text that is no date is a database error.
[[nodiscard]] Result<std::pair<std::int32_t, std::uint32_t>> year_month_of(std::string_view stored_date);

// Whether a change moves a transaction from the start year or later to an earlier year. A transaction that
// already lies before the start year may be edited freely. A new date that is no date moves nothing; a stored date
// that has to be read and is no date is a database error.
[[nodiscard]] Result<bool> moves_before_start_year(
    std::string_view new_date, std::string_view stored_date, std::optional<std::int32_t> start_year);

// The start-year rule for a new transaction of the profile. An unknown profile fails here, with the database's
// "no rows" error.
[[nodiscard]] Result<void> check_start_year_for_new(
    db::Connection& connection, std::int64_t person_id, std::string_view date);

// The start-year rule for a changed transaction of the profile, from its stored date to the new one.
[[nodiscard]] Result<void> check_start_year_for_change(
    db::Connection& connection, std::int64_t person_id, std::string_view new_date, std::string_view stored_date);

}
