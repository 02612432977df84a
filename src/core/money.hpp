#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

// Arithmetic on sums of cents. A sum that leaves the 64-bit range is refused the way SQLite refuses such a SUM
// ("integer overflow", a database error), so every overflowing figure reaches the page as the same error and
// none wraps around into a number that looks plausible.
namespace money {

// The largest amount, in cents, that a command takes, either way: a hundred billion euro. No sum of a household's
// ledger of such amounts can leave the 64-bit range, so no total can overflow; 10^13 itself is allowed.
inline constexpr std::int64_t MAX_AMOUNT = 10'000'000'000'000;

// Refuses an amount beyond MAX_AMOUNT (or below its negative) with a validation error naming the field.
[[nodiscard]] inline Result<void> check_amount(std::int64_t amount, std::string_view field = "Amount")
{
    if (amount > MAX_AMOUNT || amount < -MAX_AMOUNT)
        return std::unexpected(AppError::validation(
            std::string(field) + " is too large: at most 10000000000000 cents (100,000,000,000.00) either way"));
    return {};
}

[[nodiscard]] inline AppError overflow()
{
    return AppError::database("integer overflow");
}

[[nodiscard]] inline Result<std::int64_t> add(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::unexpected(overflow());
    return sum;
}

[[nodiscard]] inline Result<std::int64_t> subtract(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return std::unexpected(overflow());
    return difference;
}

[[nodiscard]] inline Result<std::int64_t> multiply(std::int64_t a, std::int64_t b)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::unexpected(overflow());
    return product;
}

}
