#include "services/transaction_rules.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include "core/dates.hpp"
#include "core/format.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/settings_repo.hpp"

namespace transaction_service {

namespace {

constexpr std::array<std::string_view, 5> FLOW_TYPES
    = { "inflow", "outflow", "debt_payment", "savings_transfer", "internal_transfer" };

constexpr std::uint32_t DEFAULT_LATE_INCOME_DAY = 27;
constexpr std::int32_t FALLBACK_YEAR = 2026;
constexpr std::uint32_t FALLBACK_MONTH = 1;
constexpr std::uint32_t FALLBACK_DAY = 1;

bool is_continuation_byte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The bytes [from, to) of a date, or none when the text is too short or the bounds would cut a character.
std::optional<std::string_view> date_part(std::string_view date, std::size_t from, std::size_t to)
{
    if (date.size() < to)
        return std::nullopt;
    if (is_continuation_byte(date[from]) || (to < date.size() && is_continuation_byte(date[to])))
        return std::nullopt;
    return date.substr(from, to - from);
}

std::optional<std::uint32_t> parse_u32(std::string_view text)
{
    auto value = core::parse_decimal(text, false, 0, std::numeric_limits<std::uint32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> read_month(std::string_view date)
{
    auto part = date_part(date, 5, 7);
    return part ? parse_u32(*part) : std::nullopt;
}

std::optional<std::uint32_t> read_day(std::string_view date)
{
    auto part = date_part(date, 8, 10);
    return part ? parse_u32(*part) : std::nullopt;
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
    if (amount <= 0)
        return std::unexpected(AppError::validation("Amount must be positive (cents)"));
    if (flow_type == "internal_transfer" && !destination_account_id)
        return std::unexpected(AppError::validation("Internal transfers require a destination account"));
    if (destination_account_id && *destination_account_id == account_id)
        return std::unexpected(AppError::validation("Source and destination account cannot be the same"));
    if (is_refund && flow_type != "outflow")
        return std::unexpected(AppError::validation("Refund flag can only be set on outflow transactions"));
    return {};
}

Result<void> validate_date(std::string_view date)
{
    if (!core::parse_iso_date(date))
        return std::unexpected(
            coded_validation_error("invalid_date", text::format("Not a valid calendar date (YYYY-MM-DD): {}", date)));
    return {};
}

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

Result<std::string> compute_effective_date(
    db::Connection& connection, std::string_view date, std::string_view flow_type)
{
    if (flow_type != "inflow")
        return first_of_month(date);
    // Both settings are compared as stored: no trimming, no case folding. A missing key means the default.
    auto shift = TRY(settings_repo::get(connection, "late_income_shift"));
    if (shift && *shift != "active")
        return first_of_month(date);
    auto day_setting = TRY(settings_repo::get(connection, "late_income_day"));
    std::uint32_t late_income_day = DEFAULT_LATE_INCOME_DAY;
    if (day_setting)
        late_income_day = parse_u32(*day_setting).value_or(DEFAULT_LATE_INCOME_DAY);
    // No range check: 0 moves every inflow, a day above 31 moves none.
    if (read_day(date).value_or(FALLBACK_DAY) >= late_income_day)
        return first_of_next_month(date);
    return first_of_month(date);
}

std::string first_of_month(std::string_view date)
{
    if (date.size() < 7 || (date.size() > 7 && is_continuation_byte(date[7])))
        return std::string(date);
    return text::format("{}-01", date.substr(0, 7));
}

std::string first_of_next_month(std::string_view date)
{
    auto [year, month] = year_month_of(date);
    char buffer[32];
    if (month == 12)
        std::snprintf(buffer, sizeof buffer, "%04d-01-01", year + 1);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02u-01", year, month + 1);
    return buffer;
}

std::pair<std::int32_t, std::uint32_t> year_month_of(std::string_view date)
{
    return { read_year(date).value_or(FALLBACK_YEAR), read_month(date).value_or(FALLBACK_MONTH) };
}

std::optional<std::int32_t> read_year(std::string_view date)
{
    auto part = date_part(date, 0, 4);
    if (!part)
        return std::nullopt;
    auto year = core::parse_decimal(
        *part, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!year)
        return std::nullopt;
    return static_cast<std::int32_t>(*year);
}

bool moves_before_start_year(
    std::string_view new_date, std::string_view stored_date, std::optional<std::int32_t> start_year)
{
    if (!start_year)
        return false;
    auto new_year = read_year(new_date);
    if (!new_year || *new_year >= *start_year)
        return false;
    auto stored_year = read_year(stored_date);
    return !stored_year || *stored_year >= *start_year;
}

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
    if (moves_before_start_year(new_date, stored_date, start_year))
        return std::unexpected(before_start_year_error(new_date, *start_year));
    return {};
}

}
