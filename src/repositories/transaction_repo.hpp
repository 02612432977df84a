#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// What a person enters for a transaction: the values of the form, which the create and update commands carry as
// they are and every ledger row holds. Every value that may be missing has a default of none (`{}`), so that the
// rows the recurring items and the tests make leave out what they do not have.
struct TransactionEntry {
    std::int64_t account_id;
    std::optional<std::int64_t> destination_account_id {};
    std::string date;
    std::string flow_type;
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> description {};
    std::optional<std::string> counterparty {};
    bool is_refund {};
};

// The records that carry an entry (the stored row, the create and the update commands) have always listed its
// fields in orders of their own: the row puts its effective date after the date and its origin after the
// description, the update puts the destination after the description. So the entry is described in the pieces
// they place, and each of them ends its entry with `details`: a field added to the entry is one line at the end of
// that piece, stored in the column of its name, and kept-if-absent (`record::kept_if_absent`) so that an update
// that leaves it out keeps it. The kinds are those of the commands' arguments; a written record writes every field
// whatever its kind.
template <> struct record::Description<TransactionEntry> {
    using R = TransactionEntry;
    static constexpr std::string_view name = "TransactionEntry";
    static constexpr auto account = std::make_tuple(required("account_id", &R::account_id));
    static constexpr auto destination = std::make_tuple(optional("destination_account_id", &R::destination_account_id));
    static constexpr auto date = std::make_tuple(required("date", &R::date));
    static constexpr auto booking
        = std::make_tuple(required("flow_type", &R::flow_type), required("category_id", &R::category_id),
            required("amount", &R::amount), optional("description", &R::description));
    static constexpr auto details
        = std::make_tuple(optional("counterparty", &R::counterparty), false_if_absent("is_refund", &R::is_refund));
    static constexpr auto fields = std::tuple_cat(account, destination, date, booking, details);
};

// What a new ledger row holds beside its entry: its owner, the budget date the rules give it, and what made it
// when a person did not: a recurring item's period, or an import's hash and batch.
struct TransactionOrigin {
    std::int64_t person_id;
    std::string effective_date;
    std::optional<std::int64_t> recurring_id {};
    std::optional<std::string> generated_for_period {};
    std::optional<std::string> import_hash {};
    std::optional<std::string> import_batch_id {};
};

// The values a ledger row is written with. The bank's details of an imported line (`counter_account`,
// `mutation_type`, `memo`) are no part of them: only the import writes those, from its staged rows
// (`import_repo::LedgerWriter`).
struct NewTransaction : TransactionOrigin, TransactionEntry { };

// One stored ledger row: the values it was written with, then its id and the bank's details (stored columns too),
// then `has_splits` and `split_category_ids`, which are worked out from the transaction's splits at every read.
struct Transaction : NewTransaction {
    std::int64_t id;
    std::optional<std::string> counter_account;
    std::optional<std::string> mutation_type;
    std::optional<std::string> memo;
    bool has_splits;
    std::vector<std::int64_t> split_category_ids;
};

template <> struct record::Description<Transaction> {
    using R = Transaction;
    using Entry = Description<TransactionEntry>;
    static constexpr std::string_view name = "Transaction";
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id), required("person_id", &R::person_id)), Entry::account,
            Entry::destination, Entry::date, std::make_tuple(required("effective_date", &R::effective_date)),
            Entry::booking,
            std::make_tuple(optional("recurring_id", &R::recurring_id),
                optional("generated_for_period", &R::generated_for_period), optional("import_hash", &R::import_hash),
                optional("import_batch_id", &R::import_batch_id)),
            Entry::details,
            std::make_tuple(optional("counter_account", &R::counter_account),
                optional("mutation_type", &R::mutation_type), optional("memo", &R::memo),
                required("has_splits", &R::has_splits), required("split_category_ids", &R::split_category_ids)));
};

// What a change of a transaction writes: the entry as sent and the effective date the rules give it; everything
// else of the row stays as it is. The repository's column table says which stored column each member writes.
struct TransactionChange : TransactionEntry {
    std::string effective_date;
};

// Split category ids as the column list concatenates them: comma-separated; pieces that do not parse are skipped.
std::vector<std::int64_t> parse_split_category_ids(const std::optional<std::string>& text);

namespace transaction_repo {

// What a query selects for `map_transaction_row`: every stored column, then `has_splits` and
// `split_category_ids`, each named through `table` (the table's name, or its alias in the query). The columns
// come from the repository's one column table, so a query that joins other tables reads the same row.
std::string select_list(std::string_view table);

Transaction map_transaction_row(db::Row& row);

// The least text above every text that begins with the prefix.
std::string prefix_upper_bound(std::string_view prefix);

// The accounts whose rows count in a profile's figures, one row of `person_id, account_id` per profile and account:
// those linked to the profile with "in budget" on, and the accounts the profile made to which it has no link at all.
// A row on any other account (linked with "in budget" off, or not linked: unlinked from the profile, or another
// profile's own) counts in none of that profile's figures, and counts again once the account is linked again.
// Every read of a profile's figures, and the settlement, applies this one rule.
std::string_view counted_accounts_sql();

// The rule above as a condition on a query's rows. `account` is the account id column as the query names it and
// `profile` the parameter or column that holds the profile (for example "t.account_id" and "?1"); a row without
// an account counts. For a parameter the accounts counted are read once per statement, not once per row.
std::string in_budget_condition(std::string_view account, std::string_view profile);
// Whether the profile has rows on an account it does not count; when not, the condition above keeps every row.
[[nodiscard]] Result<bool> keeps_accounts_out_of_budget(db::Connection& connection, std::int64_t person_id);

[[nodiscard]] Result<std::vector<Transaction>> list_recent_transactions(
    db::Connection& connection, std::int64_t person_id, std::int64_t limit);
[[nodiscard]] Result<std::vector<Transaction>> list_transactions_for_year(
    db::Connection& connection, std::int64_t person_id, std::int32_t year);
[[nodiscard]] Result<std::vector<Transaction>> list_transactions_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<std::vector<Transaction>> list_transactions_by_batch(
    db::Connection& connection, std::int64_t person_id, std::string_view batch_id);
// How many transactions the profile has, in every month.
[[nodiscard]] Result<std::int64_t> count_transactions(db::Connection& connection, std::int64_t person_id);
// The profile's transactions in the order of the lists above, handed to `visit` one at a time, so that a whole
// ledger never has to sit in memory at once; a failed visit ends the walk with its error. The rows come without
// what the split parts say (`has_splits` false, `split_category_ids` empty): a caller walking a whole ledger reads
// the parts in one go instead of twice per row.
using TransactionVisit = std::function<Result<void>(const Transaction&)>;
[[nodiscard]] Result<void> visit_transactions_for_month(db::Connection& connection, std::int64_t person_id,
    std::int32_t year, std::int32_t month, const TransactionVisit& visit);
[[nodiscard]] Result<void> visit_all_transactions(
    db::Connection& connection, std::int64_t person_id, const TransactionVisit& visit);
// Any profile's row; none when no row has the id.
[[nodiscard]] Result<std::optional<Transaction>> get_transaction(db::Connection& connection, std::int64_t id);
// The profile that owns a transaction; a transaction without a row is the "no rows" error.
[[nodiscard]] Result<std::int64_t> owner_of(db::Connection& connection, std::int64_t transaction_id);
// Checks nothing: the values arrive validated and the table's constraints are the last guard.
[[nodiscard]] Result<std::int64_t> insert_transaction(db::Connection& connection, const NewTransaction& row);
// Answers the number of changed rows (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> update_transaction(
    db::Connection& connection, std::int64_t id, const TransactionChange& change);
// Answers the number of deleted rows; the schema removes or unlinks what refers to the row.
[[nodiscard]] Result<std::int64_t> delete_transaction(db::Connection& connection, std::int64_t id);

}
