#pragma once

#include <cstdint>

#include "db/app_error.hpp"

// Arithmetic on sums of cents. A sum that leaves the 64-bit range is refused the way SQLite refuses such a SUM
// ("integer overflow", a database error), so every overflowing figure reaches the page as the same error and
// none wraps around into a number that looks plausible.
namespace money {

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
