/*
 * Decides which transactions may be payments of a periodic commitment, in two ways: a ranked list
 * of candidates for one commitment, and the commitments that one transaction matches by itself.
 * Both use the same amount band of 15 percent either way and the same kind of date window around
 * the term. In the list the band only marks a row as suggested, whereas automatic matching drops a
 * commitment at the first test it fails. The current date is passed in by the caller, and matches
 * are only returned, not linked here.
 */
#include "services/commitment_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/dates.hpp"
#include "core/text_helpers.hpp"
#include "repositories/transaction_split_repo.hpp"

// Linked rows come first, then suggested ones, then newer dates, so a linked payment from January
// precedes a suggested one from March. Two rows equal in all three give false both ways, as a
// sort's ordering requires.
bool compare_payment_candidates(const PaymentCandidate& a, const PaymentCandidate& b)
{
    if (a.linked != b.linked)
        return a.linked;
    if (a.suggested != b.suggested)
        return a.suggested;
    return a.date > b.date;
}

namespace commitment_rules {

namespace {

constexpr std::size_t MAX_CANDIDATES = 100;
// More rows than are shown are read, so that suggested ones further down the date order can still move up.
constexpr std::int64_t CANDIDATE_ROWS_READ = 200;

// Rounds half away from zero and saturates at the ends of the 64-bit range, so that an absurd amount gives an
// absurd but defined band instead of an undefined conversion.
std::int64_t rounded_cents(double value)
{
    double rounded = std::round(value);
    // The literal is 2^63, one more than the largest 64-bit integer, which a double cannot hold
    // exactly; hence >= here. The lower end, -2^63, is exact and still fits, so only values below
    // it are caught.
    if (rounded >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (rounded < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// Both ends belong to the term, and a missing end leaves it open. The comparison is on text, which
// follows the calendar only while the dates share the YYYY-MM-DD form.
bool within_term(std::string_view start_date, const std::optional<std::string>& end_date, std::string_view date)
{
    return start_date <= date && (!end_date || date <= *end_date);
}

// In period, or within the tolerance window around the term; an open-ended term's window ends after today.
bool within_auto_link_dates(const AutoLinkCommitment& commitment, std::string_view date, std::string_view today)
{
    if (within_term(commitment.start_date, commitment.end_date, date))
        return true;
    // With an end date this adds the tolerance days on both sides of the term. Without one, each
    // date from the start on has already passed above, so only days before the start are gained.
    return window_around_term(commitment.start_date, commitment.end_date, today, AUTO_LINK_TOLERANCE_DAYS)
        .contains(date);
}

// The counterparty's matching key and the commitment's name contain one another, or an earlier payment of the
// commitment had exactly this counterparty key.
Result<bool> names_agree(db::Connection& connection, const AutoLinkCommitment& commitment, const std::string& key)
{
    // The key must not be empty, as an empty string is found in any name; find_auto_link_matches
    // returns before it gets here with one.
    auto name_key = text::normalize_match_key(commitment.name);
    if (key.find(name_key) != std::string::npos || name_key.find(key) != std::string::npos)
        return true;
    // Read only when the names disagree, which saves a query for each commitment already
    // recognised by name.
    auto counterparties = TRY(commitment_payment_repo::linked_counterparties(connection, commitment.id));
    return std::ranges::any_of(counterparties,
        [&](const std::string& counterparty) { return text::normalize_match_key(counterparty) == key; });
}

}

AmountBand amount_band(std::int64_t amount)
{
    // An amount of 999 gives 849.15 and 1148.85, rounded to a band of 849 to 1149.
    auto cents = static_cast<double>(amount);
    return AmountBand { .low = rounded_cents(0.85 * cents), .high = rounded_cents(1.15 * cents) };
}

std::string shift_date_days(std::string_view date, std::int64_t days)
{
    // Only the first ten characters count, so a time after the date is dropped: "2024-03-01T08:00"
    // shifted by -1 lands on 29 February 2024. Text that is no date comes back unchanged, not as
    // an error.
    auto parsed = dates::parse_iso_date(date.substr(0, std::min<std::size_t>(date.size(), 10)));
    if (!parsed)
        return std::string(date);
    return dates::shift_days(*parsed, days);
}

bool is_in_period(const PeriodicCommitment& commitment, std::string_view date)
{
    return within_term(commitment.start_date, commitment.end_date, date);
}

DateWindow window_around_term(
    std::string_view start_date, const std::optional<std::string>& end_date, std::string_view today, std::int64_t days)
{
    // A term from 10 January to 10 March with 5 days gives 5 January to 15 March. Without an end
    // date the upper bound is counted from today.
    return DateWindow {
        .from = shift_date_days(start_date, -days),
        .to = shift_date_days(end_date ? std::string_view(*end_date) : today, days),
    };
}

Result<std::vector<PaymentCandidate>> payment_candidates(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::string_view today)
{
    auto window = window_around_term(commitment.start_date, commitment.end_date, today, PAYMENT_WINDOW_DAYS);
    auto rows = TRY(commitment_payment_repo::payment_candidate_rows(
        connection, person_id, commitment.id, commitment.category_id, window.from, window.to, CANDIDATE_ROWS_READ));
    auto band = amount_band(commitment.amount);
    for (auto& candidate : rows) {
        candidate.in_period = is_in_period(commitment, candidate.date);
        // A row from the days around the term can be listed but is not suggested, since being in
        // period is one of the three conditions.
        candidate.suggested
            = candidate.in_period && candidate.category_id == commitment.category_id && band.contains(candidate.amount);
    }
    // Runs after the flags are set, because the order depends on them; being stable, it keeps rows
    // that tie in the order they were read.
    std::ranges::stable_sort(rows, compare_payment_candidates);
    // Cut only after sorting, so a suggested row read in 150th place can still be among those
    // kept.
    if (rows.size() > MAX_CANDIDATES)
        rows.resize(MAX_CANDIDATES);
    return rows;
}

Result<std::vector<AutoLinkMatch>> find_auto_link_matches(db::Connection& connection, std::int64_t person_id,
    std::int64_t transaction_id, std::string_view date, std::string_view flow_type, std::int64_t category_id,
    std::int64_t amount, const std::optional<std::string>& counterparty, std::int64_t account_id,
    const std::optional<std::string>& import_hash, bool is_refund, std::string_view today)
{
    std::vector<AutoLinkMatch> matches;
    // A transaction that cannot be matched gives an empty list, not an error. The tests on the
    // arguments come before the first query.
    if (!counterparty)
        return matches;
    auto key = text::normalize_match_key(*counterparty);
    if (key.empty() || is_refund || flow_type != "outflow")
        return matches;
    if (TRY(transaction_split_repo::query_has_splits(connection, transaction_id)))
        return matches;
    // A transaction that already belongs to a commitment gets no further matches.
    if (TRY(commitment_payment_repo::commitment_of_transaction(connection, transaction_id)))
        return matches;

    for (const auto& commitment : TRY(commitment_payment_repo::auto_link_commitments(connection, person_id))) {
        if (commitment.category_id != category_id)
            continue;
        if (!amount_band(commitment.amount).contains(amount))
            continue;
        if (!within_auto_link_dates(commitment, date, today))
            continue;
        // A commitment without an account accepts a payment from any account.
        if (commitment.account_id && *commitment.account_id != account_id)
            continue;
        // This and the name test may query the database for each commitment, so they follow the
        // plain comparisons.
        if (TRY(commitment_payment_repo::is_ignored(connection, commitment.id, transaction_id, import_hash)))
            continue;
        if (TRY(names_agree(connection, commitment, key)))
            matches.push_back(AutoLinkMatch { .commitment_id = commitment.id, .name = commitment.name });
    }
    // Can hold several commitments, as the loop does not stop at the first match.
    return matches;
}

}
