#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "db/connection.hpp"
#include "repositories/commitment_repo.hpp"

// Twelve sums in cents, January first.
using MonthSums = std::array<std::int64_t, 12>;

// Which transactions count as the payments of a commitment.
enum class PaymentSource {
    // The transactions linked to it.
    Linked,
    // The non-refund transactions of its recurring item within its term; a split transaction only with its parts
    // of the commitment's category.
    Recurring,
    // The non-refund transactions and splits of its category within its term and the amount range.
    Estimate,
};

// The payments of one commitment as one source finds them.
struct PaymentQuery {
    PaymentSource source;
    std::int64_t person_id;
    const PeriodicCommitment& commitment;
    // The amounts an estimated payment may have, both bounds included; the other sources do not look at them.
    std::int64_t amount_low = 0;
    std::int64_t amount_high = 0;
};

// What was paid towards commitments, summed in the database. Nothing here writes.
namespace commitment_paid_repo {

// The sum of the payments booked on or before `up_to` (compared as text with booking dates); 0 without any.
[[nodiscard]] Result<std::int64_t> paid_up_to(
    db::Connection& connection, const PaymentQuery& query, std::string_view up_to);

// The payments booked in the year, summed per booking month; months without any payment are 0.
[[nodiscard]] Result<MonthSums> paid_per_month(
    db::Connection& connection, const PaymentQuery& query, std::int32_t year);

}
