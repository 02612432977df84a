#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/commitment_paid_repo.hpp"
#include "repositories/commitment_repo.hpp"

class JsonWriter;

// What one commitment plans in one month of a year.
struct CommitmentAllocation {
    std::int64_t commitment_id;
    std::int64_t category_id;
    // 1 to 12, within the year asked for.
    std::int32_t month;
    // Cents, never 0.
    std::int64_t amount;
};

template <> struct record::Description<CommitmentAllocation> {
    using R = CommitmentAllocation;
    static constexpr std::string_view name = "CommitmentAllocation";
    static constexpr auto fields = std::make_tuple(required("commitment_id", &R::commitment_id),
        required("category_id", &R::category_id), required("month", &R::month), required("amount", &R::amount));
};

// The reserve of one commitment at one moment: what should have been set aside by the current month, what was
// paid towards it by today, and the difference (negative when more was paid than set aside).
struct CommitmentReserve {
    std::int64_t commitment_id;
    std::int64_t saved;
    std::int64_t paid;
    std::int64_t balance;
    // The paid amount comes from payment links or from the recurring item's transactions, not from the estimate
    // by category and amount band.
    bool exact;
};

template <> struct record::Description<CommitmentReserve> {
    using R = CommitmentReserve;
    static constexpr std::string_view name = "CommitmentReserve";
    static constexpr auto fields
        = std::make_tuple(required("commitment_id", &R::commitment_id), required("saved", &R::saved),
            required("paid", &R::paid), required("balance", &R::balance), required("exact", &R::exact));
};

struct PaidToDate {
    std::int64_t paid;
    bool exact;
};

// Whether every commitment plans by its own allocation mode, or every one in monthly shares (the delta view
// compares monthly shares with what was paid, whatever the mode).
enum class SpreadRule { OwnMode, ForceSpread };

// The allocation schedule, the accrued reserve and the actual payments of commitments. Months are numbered
// year × 12 + month − 1, so January 2025 is 24300 and the distance between two months is a plain difference.
namespace commitment_schedule {

// The month index of a date text ("2025-03-15" and "2025-03" both give 24302): the year from characters 1 to 4
// (four digits, or a sign and three digits), the month from characters 6 and 7 (two digits, or a sign and one);
// the rest is not looked at. None when the text is shorter, a part does not parse or the month is not 1 to 12.
std::optional<std::int64_t> parse_month_index(std::string_view date);
// Months between two bills: 1, 3 or 12; none for any other period text.
std::optional<std::int64_t> billing_step(std::string_view period);
// The bill divided by the step, halves rounded up (8000 yearly gives 667). The period must have a step.
std::int64_t monthly_share(std::int64_t amount, std::int64_t step);

// The planned entries of the commitments in one year: commitment by commitment in the order given, months
// ascending. Paused and archived commitments, unknown periods and unreadable start dates plan nothing, and an
// entry of 0 is left out. A cadence commitment plans its whole bill in its start month and every step months
// after it; a spread one its monthly share in every month of its term.
std::vector<CommitmentAllocation> allocation_schedule(
    const std::vector<PeriodicCommitment>& commitments, std::int32_t year, SpreadRule rule);

// What the commitment should have set aside by the given month, always in monthly shares, counting from its start
// month up to that month or its end month, whichever is earlier. Neither the mode nor the active flag matters.
// A reserve beyond the 64-bit range is the overflow error, never a wrapped figure.
[[nodiscard]] Result<std::int64_t> accrued_reserve(
    const PeriodicCommitment& commitment, std::int32_t year, std::int32_t month);

// What was paid towards the commitment by the given date ("YYYY-MM-DD", compared as text with booking dates):
// the linked payments when it has any link at all (exact); else the non-refund transactions of its recurring item
// within its term (exact); else an estimate from the non-refund transactions and splits of its category within
// its term and amount band. A split transaction counts only with its parts of the commitment's category.
[[nodiscard]] Result<PaidToDate> paid_to_date(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::string_view up_to);

// The same three sources as paid_to_date, summed per booking month of one year (no bound by today).
[[nodiscard]] Result<MonthSums> monthly_actuals(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::int32_t year);

}
