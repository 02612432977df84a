#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/record.hpp"
#include "repositories/commitment_repo.hpp"

class JsonWriter;

// One transaction offered in the payment dialog of a commitment.
struct PaymentCandidate {
    std::int64_t transaction_id;
    std::string date;
    // Cents, positive.
    std::int64_t amount;
    // The counterparty, else the description, else "" (empty texts count as missing).
    std::string description;
    std::int64_t category_id;
    // Already a payment of this commitment.
    bool linked;
    // Dated within the commitment's start and end dates.
    bool in_period;
    // In period, of the commitment's category and within its amount band.
    bool suggested;
    std::optional<std::string> import_hash;
};

template <> struct record::Description<PaymentCandidate> {
    using R = PaymentCandidate;
    static constexpr std::string_view name = "PaymentCandidate";
    static constexpr auto fields = std::make_tuple(required("transaction_id", &R::transaction_id),
        required("date", &R::date), required("amount", &R::amount), required("description", &R::description),
        required("category_id", &R::category_id), required("linked", &R::linked), required("in_period", &R::in_period),
        required("suggested", &R::suggested), optional("import_hash", &R::import_hash));
};

// An auto-linking commitment that a newly written transaction matches.
struct AutoLinkMatch {
    std::int64_t commitment_id;
    std::string name;
};

// What the linking rules read of one transaction.
struct TransactionFactsRow {
    std::int64_t person_id;
    std::int64_t category_id;
    std::string date;
    std::int64_t amount;
    std::int64_t account_id;
    bool is_refund;
    std::optional<std::string> import_hash;
};

// Linked ones first, then suggested ones, then the newest date (text order); meant for a stable sort.
bool compare_payment_candidates(const PaymentCandidate& a, const PaymentCandidate& b);

// Payment links (a transaction pays at most one commitment) and the ignore list of transactions that the user
// rejected for a commitment, remembered by id and by import hash so that a re-import stays rejected.
namespace commitment_payment_repo {

// The date moved by whole days in the Gregorian calendar, "%Y-%m-%d". Only the first ten characters are read;
// a text that does not parse as a date comes back unchanged.
std::string shift_date_days(std::string_view date, std::int64_t days);
// The local calendar date, "%Y-%m-%d".
std::string today_text();
// The commitment's start date ≤ date and, when it has an end, date ≤ end (texts compared byte-wise).
bool is_in_period(const PeriodicCommitment& commitment, std::string_view date);

// The transactions offered as payments of the commitment: its linked ones, and the profile's unlinked,
// non-refund transactions of its category dated from 60 days before its start to 60 days after its end (or
// today); never a split transaction. Sorted by `compare_payment_candidates`, at most 100.
[[nodiscard]] Result<std::vector<PaymentCandidate>> payment_candidates(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment);

[[nodiscard]] Result<std::optional<std::int64_t>> commitment_of_transaction(
    db::Connection& connection, std::int64_t transaction_id);
// Ascending.
[[nodiscard]] Result<std::vector<std::int64_t>> linked_transaction_ids(
    db::Connection& connection, std::int64_t commitment_id);
// Whether the commitment has any payment link at all, of any date.
[[nodiscard]] Result<bool> has_links(db::Connection& connection, std::int64_t commitment_id);
// Whether the transaction is linked to a periodic commitment.
[[nodiscard]] Result<bool> is_transaction_linked(db::Connection& connection, std::int64_t transaction_id);

// Whether the transaction, or a transaction with the same import hash, is on the commitment's ignore list. A
// failing query is reported: taking it for "not ignored" would let a rejected payment be linked after all.
[[nodiscard]] Result<bool> is_ignored(db::Connection& connection, std::int64_t commitment_id,
    std::int64_t transaction_id, const std::optional<std::string>& import_hash);
// Whether a payment already linked to the commitment has a counterparty with exactly this matching key.
[[nodiscard]] Result<bool> has_linked_counterparty(
    db::Connection& connection, std::int64_t commitment_id, std::string_view match_key);

// The profile's auto-linking, active, live commitments that a newly written transaction matches, in no set order.
// Writes nothing; the caller decides what to do with the matches. Every failing query ends the matching with its
// error, the guards and the ignore test included.
[[nodiscard]] Result<std::vector<AutoLinkMatch>> find_auto_link_matches(db::Connection& connection,
    std::int64_t person_id, std::int64_t transaction_id, std::string_view date, std::string_view flow_type,
    std::int64_t category_id, std::int64_t amount, const std::optional<std::string>& counterparty,
    std::int64_t account_id, const std::optional<std::string>& import_hash, bool is_refund);

// The row of a transaction as the linking rules need it; none when no row has the id.
[[nodiscard]] Result<std::optional<TransactionFactsRow>> transaction_facts_row(
    db::Connection& connection, std::int64_t transaction_id);

[[nodiscard]] Result<void> delete_links_of_commitment(db::Connection& connection, std::int64_t commitment_id);
[[nodiscard]] Result<void> delete_link_of_transaction(db::Connection& connection, std::int64_t transaction_id);
[[nodiscard]] Result<void> delete_link(
    db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id);
[[nodiscard]] Result<void> insert_link(
    db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id);
// Adds one ignore row; the table has no unique key, so ignoring a transaction again adds another row.
[[nodiscard]] Result<void> insert_ignored(db::Connection& connection, std::int64_t commitment_id,
    std::int64_t transaction_id, const std::optional<std::string>& import_hash);

}

namespace commitment_payment_repo {

// Whether the profile has any commitment that `find_auto_link_matches` would look at; without one, no new
// transaction of the profile can match.
[[nodiscard]] Result<bool> has_auto_link_commitments(db::Connection& connection, std::int64_t person_id);

}
