#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "repositories/commitment_payment_repo.hpp"
#include "repositories/commitment_repo.hpp"

// The cents within which a transaction counts as the same bill as the commitment's amount: 85 % to 115 % of it,
// both bounds included. Each bound is the double-precision product rounded half away from zero, so 50 gives 43 to
// 57 (1.15 × 50 lies just below 57.5 in double precision).
struct AmountBand {
    std::int64_t low;
    std::int64_t high;

    bool contains(std::int64_t amount) const { return low <= amount && amount <= high; }
};

// The booking dates from `from` to `to`, both included, compared as text.
struct DateWindow {
    std::string from;
    std::string to;

    bool contains(std::string_view date) const
    {
        return std::string_view(from) <= date && date <= std::string_view(to);
    }
};

// An auto-linking commitment that a newly written transaction matches.
struct AutoLinkMatch {
    std::int64_t commitment_id;
    std::string name;
};

// Linked ones first, then suggested ones, then the newest date (text order); meant for a stable sort.
bool compare_payment_candidates(const PaymentCandidate& a, const PaymentCandidate& b);

// The rules that decide which transactions may pay a commitment: the amount band, the term and the windows around
// it, the payment dialog's candidates and the automatic linking of newly written transactions. "Today" always
// comes from the caller, so that one operation sees one date.
namespace commitment_rules {

// How far before a commitment's start and after its end (or today) a transaction is still offered as one of its
// payments, in the payment dialog and in a transaction's detail panel alike.
inline constexpr std::int64_t PAYMENT_WINDOW_DAYS = 60;
// How far outside its term a newly written payment may still be linked to an auto-linking commitment.
inline constexpr std::int64_t AUTO_LINK_TOLERANCE_DAYS = 31;

AmountBand amount_band(std::int64_t amount);

// The date moved by whole days in the Gregorian calendar, "%Y-%m-%d". Only the first ten characters are read;
// a text that does not parse as a date comes back unchanged.
std::string shift_date_days(std::string_view date, std::int64_t days);

// The commitment's start date ≤ date and, when it has an end, date ≤ end (texts compared byte-wise).
bool is_in_period(const PeriodicCommitment& commitment, std::string_view date);

// From `days` before the start to `days` after the end, or after `today` when the term is open.
DateWindow window_around_term(
    std::string_view start_date, const std::optional<std::string>& end_date, std::string_view today, std::int64_t days);

// The transactions offered as payments of the commitment: its linked ones, and the profile's unlinked, non-refund
// transactions of its category within the payment window of its term; never a split transaction. Sorted by
// `compare_payment_candidates`, at most 100.
[[nodiscard]] Result<std::vector<PaymentCandidate>> payment_candidates(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::string_view today);

// The profile's auto-linking, active, live commitments that a newly written transaction matches, in no set order:
// an outflow that is no refund, has a counterparty with a non-empty matching key, is neither split nor linked
// yet, has the commitment's category and an amount within its band, lies in its term or within the tolerance
// around it, is of its account when it names one, is not on its ignore list, and whose counterparty and the
// commitment's name contain one another (or match the counterparty of an earlier payment). Writes nothing; the
// caller decides what to do with the matches. Every failing query ends the matching with its error, the guards
// and the ignore test included.
[[nodiscard]] Result<std::vector<AutoLinkMatch>> find_auto_link_matches(db::Connection& connection,
    std::int64_t person_id, std::int64_t transaction_id, std::string_view date, std::string_view flow_type,
    std::int64_t category_id, std::int64_t amount, const std::optional<std::string>& counterparty,
    std::int64_t account_id, const std::optional<std::string>& import_hash, bool is_refund, std::string_view today);

}
