#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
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

// What the automatic linking reads of an auto-linking commitment.
struct AutoLinkCommitment {
    std::int64_t id;
    std::string name;
    std::int64_t category_id;
    std::int64_t amount;
    std::string period;
    std::string start_date;
    std::optional<std::string> end_date;
    std::optional<std::int64_t> account_id;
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

// Payment links (a transaction pays at most one commitment) and the ignore list of transactions that the user
// rejected for a commitment, remembered by id and by import hash so that a re-import stays rejected.
namespace commitment_payment_repo {

// The commitment's linked transactions and the profile's unlinked, non-refund transactions of the category dated
// from `from` to `to` (both included, text order); never a split transaction. Linked ones first, then the newest
// date, then the highest id; at most `limit` rows. `in_period` and `suggested` are left false.
[[nodiscard]] Result<std::vector<PaymentCandidate>> payment_candidate_rows(db::Connection& connection,
    std::int64_t person_id, std::int64_t commitment_id, std::int64_t category_id, std::string_view from,
    std::string_view to, std::int64_t limit);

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
// The counterparties of the payments linked to the commitment, as stored, leaving out the missing ones.
[[nodiscard]] Result<std::vector<std::string>> linked_counterparties(
    db::Connection& connection, std::int64_t commitment_id);

// The profile's auto-linking, active, live commitments, in no set order.
[[nodiscard]] Result<std::vector<AutoLinkCommitment>> auto_link_commitments(
    db::Connection& connection, std::int64_t person_id);
// Whether the profile has any auto-linking, active, live commitment; without one, no new transaction of the
// profile can be linked automatically.
[[nodiscard]] Result<bool> has_auto_link_commitments(db::Connection& connection, std::int64_t person_id);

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
