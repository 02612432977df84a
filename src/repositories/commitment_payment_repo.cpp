/*
 * Keeps the links between commitments and the transactions that pay them, along with the payments
 * a commitment is told to ignore. The read functions list candidates for linking, look up existing
 * links and supply the commitment and transaction data that automatic linking works from. The
 * write functions each run a single statement and open no database transaction, so a caller that
 * combines several, such as removing a link and recording it as ignored, has to group them itself.
 * Deletes succeed even when no row matched.
 */
#include "repositories/commitment_payment_repo.hpp"

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "repositories/column_table.hpp"

namespace commitment_payment_repo {

namespace {

// The commitments that the automatic linking looks at.
constexpr std::string_view AUTO_LINK_CONDITION
    = "person_id = ?1 AND auto_link = 1 AND is_active = 1 AND deleted_at IS NULL";

// The columns of a commitment that the automatic linking reads.
constexpr auto AUTO_LINK_COLUMNS = std::make_tuple(column_table::read_only("id", &AutoLinkCommitment::id),
    column_table::read_only("name", &AutoLinkCommitment::name),
    column_table::read_only("category_id", &AutoLinkCommitment::category_id),
    column_table::read_only("amount", &AutoLinkCommitment::amount),
    column_table::read_only("period", &AutoLinkCommitment::period),
    column_table::read_only("start_date", &AutoLinkCommitment::start_date),
    column_table::read_only("end_date", &AutoLinkCommitment::end_date),
    column_table::read_only("account_id", &AutoLinkCommitment::account_id));

}

// A transaction already linked to this commitment is listed whatever its category, date or refund
// flag. Others must match the category and the dates, both ends included, be no refund and have no
// link to any commitment. Split transactions are left out in both cases. Linked rows sort first,
// so the limit cuts unlinked ones before them: with a limit of 50 and 3 linked rows, at most 47
// others fit. The text shown is the counterparty, or the description when that is NULL or empty.
Result<std::vector<PaymentCandidate>> payment_candidate_rows(db::Connection& connection, std::int64_t person_id,
    std::int64_t commitment_id, std::int64_t category_id, std::string_view from, std::string_view to,
    std::int64_t limit)
{
    // The id breaks ties between rows of one date, so the same data always gives the same list.
    return db::query_all(
        connection,
        R"(SELECT t.id, t.date, t.amount, COALESCE(NULLIF(t.counterparty, ''), NULLIF(t.description, ''), ''),
                  t.category_id, CASE WHEN cp.transaction_id IS NOT NULL THEN 1 ELSE 0 END AS linked, t.import_hash
           FROM transactions t
           LEFT JOIN commitment_payments cp ON cp.transaction_id = t.id AND cp.commitment_id = ?1
           WHERE t.person_id = ?2
             AND (cp.transaction_id IS NOT NULL
                  OR (t.category_id = ?3 AND t.date >= ?4 AND t.date <= ?5 AND t.is_refund = 0
                      AND NOT EXISTS (SELECT 1 FROM commitment_payments other WHERE other.transaction_id = t.id)))
             AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
           ORDER BY linked DESC, t.date DESC, t.id DESC
           LIMIT ?6)",
        [](db::Row& row) {
            // Values are read by position, so this order must follow the SELECT list. The query
            // does not work out `in_period` and `suggested`; they start as false.
            return PaymentCandidate {
                .transaction_id = row.get<std::int64_t>(0),
                .date = row.get<std::string>(1),
                .amount = row.get<std::int64_t>(2),
                .description = row.get<std::string>(3),
                .category_id = row.get<std::int64_t>(4),
                .linked = row.get<std::int64_t>(5) != 0,
                .in_period = false,
                .suggested = false,
                .import_hash = row.get<std::optional<std::string>>(6),
            };
        },
        commitment_id, person_id, category_id, from, to, limit);
}

// Answers none when the transaction has no link.
Result<std::optional<std::int64_t>> commitment_of_transaction(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_optional(
        connection, "SELECT commitment_id FROM commitment_payments WHERE transaction_id = ?1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, transaction_id);
}

Result<std::vector<std::int64_t>> linked_transaction_ids(db::Connection& connection, std::int64_t commitment_id)
{
    return db::query_all(
        connection, "SELECT transaction_id FROM commitment_payments WHERE commitment_id = ?1 ORDER BY transaction_id",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, commitment_id);
}

// EXISTS gives one row holding 0 or 1 even for an unknown id, so there is always a value to read.
Result<bool> has_links(db::Connection& connection, std::int64_t commitment_id)
{
    return db::query_value<bool>(
        connection, "SELECT EXISTS(SELECT 1 FROM commitment_payments WHERE commitment_id = ?1)", commitment_id);
}

// Looks for the import hash first and then for the id, and either match is enough. The hash
// recognises a payment that was stored again under a new id: one ignored as transaction 7 is still
// found as transaction 12 if both carry the same hash. Without a hash only the id can match.
Result<bool> is_ignored(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id,
    const std::optional<std::string>& import_hash)
{
    auto found = [](db::Row&) { return true; };
    if (import_hash) {
        auto by_hash = TRY(db::query_optional(connection,
            "SELECT 1 FROM commitment_ignored_payments WHERE commitment_id = ?1 AND import_hash = ?2 LIMIT 1", found,
            commitment_id, *import_hash));
        if (by_hash)
            return true;
    }
    auto by_id = TRY(db::query_optional(connection,
        "SELECT 1 FROM commitment_ignored_payments WHERE commitment_id = ?1 AND transaction_id = ?2 LIMIT 1", found,
        commitment_id, transaction_id));
    return by_id.has_value();
}

// Gives one entry per link, so a counterparty that was paid several times is repeated. NULL is
// filtered out in the query because the rows are read as plain strings; empty texts remain.
Result<std::vector<std::string>> linked_counterparties(db::Connection& connection, std::int64_t commitment_id)
{
    return db::query_all(
        connection,
        "SELECT t.counterparty FROM commitment_payments cp JOIN transactions t ON t.id = cp.transaction_id "
        "WHERE cp.commitment_id = ?1 AND t.counterparty IS NOT NULL",
        [](db::Row& row) { return row.get<std::string>(0); }, commitment_id);
}

Result<std::vector<AutoLinkCommitment>> auto_link_commitments(db::Connection& connection, std::int64_t person_id)
{
    // The select list and the row mapping use the same column tuple, which keeps names and
    // positions in step. The text holds no values, so one copy serves every person. Rows come in
    // no fixed order.
    static const std::string sql = text::format("SELECT {} FROM periodic_commitments WHERE {}",
        column_table::select_list(AUTO_LINK_COLUMNS, "periodic_commitments"), AUTO_LINK_CONDITION);
    return db::query_all(
        connection, sql, [](db::Row& row) { return column_table::map_row<AutoLinkCommitment>(AUTO_LINK_COLUMNS, row); },
        person_id);
}

// Shares its condition with `auto_link_commitments`, so on the same data it is true exactly when
// that list would not be empty, but it stops at the first row.
Result<bool> has_auto_link_commitments(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql
        = text::format("SELECT 1 FROM periodic_commitments WHERE {} LIMIT 1", AUTO_LINK_CONDITION);
    auto found = TRY(db::query_optional(
        connection, sql, [](db::Row&) { return true; }, person_id));
    return found.has_value();
}

// Answers none for an unknown id. The row is not limited to one person; its `person_id` is
// returned so that the caller can compare it.
Result<std::optional<TransactionFactsRow>> transaction_facts_row(
    db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_optional(
        connection,
        "SELECT person_id, category_id, date, amount, account_id, is_refund, import_hash FROM transactions "
        "WHERE id = ?1",
        [](db::Row& row) {
            return TransactionFactsRow {
                .person_id = row.get<std::int64_t>(0),
                .category_id = row.get<std::int64_t>(1),
                .date = row.get<std::string>(2),
                .amount = row.get<std::int64_t>(3),
                .account_id = row.get<std::int64_t>(4),
                .is_refund = row.get<bool>(5),
                .import_hash = row.get<std::optional<std::string>>(6),
            };
        },
        transaction_id);
}

// Removes only the links; the ignored payments of the commitment stay recorded.
Result<void> delete_links_of_commitment(db::Connection& connection, std::int64_t commitment_id)
{
    TRY(db::execute(connection, "DELETE FROM commitment_payments WHERE commitment_id = ?1", commitment_id));
    return {};
}

// Removes the link whichever commitment it belongs to.
Result<void> delete_link_of_transaction(db::Connection& connection, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "DELETE FROM commitment_payments WHERE transaction_id = ?1", transaction_id));
    return {};
}

// Both ids must match, so a link of the transaction to another commitment is left alone. Nothing
// is recorded as ignored here.
Result<void> delete_link(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "DELETE FROM commitment_payments WHERE commitment_id = ?1 AND transaction_id = ?2",
        commitment_id, transaction_id));
    return {};
}

// A plain INSERT: a row that the table's constraints refuse comes back as an error, unlike in
// `insert_ignored`.
Result<void> insert_link(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (?1, ?2)",
        commitment_id, transaction_id));
    return {};
}

// With OR IGNORE, a row that would break a uniqueness rule of the table is skipped and still
// counts as success. A missing hash is stored as NULL, and `is_ignored` can then find the entry
// only by its transaction id.
Result<void> insert_ignored(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id,
    const std::optional<std::string>& import_hash)
{
    TRY(db::execute(connection,
        "INSERT OR IGNORE INTO commitment_ignored_payments (commitment_id, transaction_id, import_hash) "
        "VALUES (?1, ?2, ?3)",
        commitment_id, transaction_id, import_hash));
    return {};
}

// True for a link to any commitment, the same test that keeps such transactions out of another
// commitment's candidates.
Result<bool> is_transaction_linked(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_value<bool>(
        connection, "SELECT EXISTS(SELECT 1 FROM commitment_payments WHERE transaction_id = ?1)", transaction_id);
}

}
