#include "repositories/transaction_repo.hpp"

#include <cstdio>
#include <unordered_map>

#include "core/dates.hpp"
#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"

std::vector<std::int64_t> parse_split_category_ids(const std::optional<std::string>& text)
{
    std::vector<std::int64_t> ids;
    if (!text)
        return ids;
    std::string_view rest = *text;
    while (true) {
        auto comma = rest.find(',');
        if (auto id = core::parse_trimmed_i64(rest.substr(0, comma)))
            ids.push_back(*id);
        if (comma == std::string_view::npos)
            return ids;
        rest.remove_prefix(comma + 1);
    }
}

namespace transaction_repo {

const std::string_view TX_COLUMNS
    = "id, person_id, account_id, destination_account_id, date, effective_date, flow_type, category_id, amount, "
      "description, recurring_id, generated_for_period, import_hash, import_batch_id, counterparty, is_refund, "
      "counter_account, mutation_type, memo, "
      "EXISTS(SELECT 1 FROM transaction_splits s WHERE s.transaction_id = transactions.id) AS has_splits, "
      "(SELECT GROUP_CONCAT(category_id ORDER BY id) FROM transaction_splits s2 "
      "WHERE s2.transaction_id = transactions.id) AS split_category_ids";

namespace {

// The columns of TX_COLUMNS up to the two read from the split parts.
std::string_view bare_columns()
{
    return TX_COLUMNS.substr(0, TX_COLUMNS.find(", EXISTS("));
}

Transaction map_bare_transaction_row(db::Row& row)
{
    Transaction transaction { NewTransaction {
        .person_id = row.get<std::int64_t>(1),
        .account_id = row.get<std::int64_t>(2),
        .destination_account_id = row.get<std::optional<std::int64_t>>(3),
        .date = row.get<std::string>(4),
        .effective_date = row.get<std::string>(5),
        .flow_type = row.get<std::string>(6),
        .category_id = row.get<std::int64_t>(7),
        .amount = row.get<std::int64_t>(8),
        .description = row.get<std::optional<std::string>>(9),
        .recurring_id = row.get<std::optional<std::int64_t>>(10),
        .generated_for_period = row.get<std::optional<std::string>>(11),
        .import_hash = row.get<std::optional<std::string>>(12),
        .import_batch_id = row.get<std::optional<std::string>>(13),
        .counterparty = row.get<std::optional<std::string>>(14),
        .is_refund = row.get<bool>(15),
    } };
    transaction.id = row.get<std::int64_t>(0);
    transaction.counter_account = row.get<std::optional<std::string>>(16);
    transaction.mutation_type = row.get<std::optional<std::string>>(17);
    transaction.memo = row.get<std::optional<std::string>>(18);
    return transaction;
}

}

Transaction map_transaction_row(db::Row& row)
{
    Transaction transaction = map_bare_transaction_row(row);
    transaction.has_splits = row.get<bool>(19);
    transaction.split_category_ids = parse_split_category_ids(row.get<std::optional<std::string>>(20));
    return transaction;
}

std::string prefix_upper_bound(std::string_view prefix)
{
    std::string bound(prefix);
    // Prefixes are digits and dashes, so the last byte never overflows.
    if (!bound.empty())
        ++bound.back();
    return bound;
}

namespace {

std::string select_where(std::string_view condition)
{
    std::string sql = "SELECT ";
    sql += TX_COLUMNS;
    sql += " FROM transactions ";
    sql += condition;
    return sql;
}

// A budget month or year is a prefix of the effective date. The range beside the LIKE selects exactly the same
// rows (every text with the prefix lies in it) but lets SQLite walk the (person_id, effective_date) index instead
// of every row of the profile.
constexpr std::string_view PERIOD_FILTER = "WHERE person_id = ?1 AND effective_date LIKE ?2 || '%' "
                                           "AND effective_date >= ?2 AND effective_date < ?3 ";
const std::string PERIOD_CONDITION = std::string(PERIOD_FILTER) + "ORDER BY date DESC, id DESC";

template <class... Args>
Result<std::vector<Transaction>> list_where(db::Connection& connection, std::string_view condition, const Args&... args)
{
    return db::query_all(connection, select_where(condition), map_transaction_row, args...);
}

std::string select_bare_where(std::string_view condition)
{
    std::string sql = "SELECT ";
    sql += bare_columns();
    sql += " FROM transactions ";
    sql += condition;
    return sql;
}

// A budget month or year of one profile. A year holds thousands of rows, of which few are split, so the split
// parts of the whole period come from one ordered read instead of two lookups for every row.
Result<std::vector<Transaction>> list_period(db::Connection& connection, std::int64_t person_id, std::string prefix)
{
    std::string upper = prefix_upper_bound(prefix);
    auto rows = TRY(db::query_all(
        connection, select_bare_where(PERIOD_CONDITION), map_bare_transaction_row, person_id, prefix, upper));
    std::unordered_map<std::int64_t, Transaction*> by_id;
    by_id.reserve(rows.size());
    for (Transaction& row : rows)
        by_id.emplace(row.id, &row);
    // The filter's columns are the transactions' own; the split parts have none of those names.
    TRY(db::query_each(
        connection,
        "SELECT s.transaction_id, s.category_id FROM transaction_splits s "
        "JOIN transactions ON transactions.id = s.transaction_id "
            + std::string(PERIOD_FILTER) + "ORDER BY s.transaction_id, s.id",
        [](db::Row& row) { return std::make_pair(row.get<std::int64_t>(0), row.get<std::int64_t>(1)); },
        [&](const std::pair<std::int64_t, std::int64_t>& part) -> Result<void> {
            // Both reads take the same condition under the caller's lock, so every part belongs to a row above.
            if (auto owner = by_id.find(part.first); owner != by_id.end()) {
                owner->second->has_splits = true;
                owner->second->split_category_ids.push_back(part.second);
            }
            return {};
        },
        person_id, prefix, upper));
    return rows;
}

}

Result<std::vector<Transaction>> list_recent_transactions(
    db::Connection& connection, std::int64_t person_id, std::int64_t limit)
{
    return list_where(connection, "WHERE person_id = ?1 ORDER BY date DESC, id DESC LIMIT ?2", person_id, limit);
}

Result<std::vector<Transaction>> list_transactions_for_year(
    db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    return list_period(connection, person_id, core::year_prefix(year));
}

Result<std::vector<Transaction>> list_transactions_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    return list_period(connection, person_id, core::month_prefix(year, month));
}

Result<std::vector<Transaction>> list_transactions_by_batch(
    db::Connection& connection, std::int64_t person_id, std::string_view batch_id)
{
    return list_where(
        connection, "WHERE person_id = ?1 AND import_batch_id = ?2 ORDER BY date DESC, id DESC", person_id, batch_id);
}

Result<std::int64_t> count_transactions(db::Connection& connection, std::int64_t person_id)
{
    return db::query_value<std::int64_t>(
        connection, "SELECT COUNT(*) FROM transactions WHERE person_id = ?1", person_id);
}

Result<void> visit_transactions_for_month(db::Connection& connection, std::int64_t person_id, std::int32_t year,
    std::int32_t month, const TransactionVisit& visit)
{
    auto prefix = core::month_prefix(year, month);
    return db::query_each(connection, select_bare_where(PERIOD_CONDITION), map_bare_transaction_row, visit, person_id,
        prefix, prefix_upper_bound(prefix));
}

Result<void> visit_all_transactions(db::Connection& connection, std::int64_t person_id, const TransactionVisit& visit)
{
    return db::query_each(connection, select_bare_where("WHERE person_id = ?1 ORDER BY date DESC, id DESC"),
        map_bare_transaction_row, visit, person_id);
}

Result<std::optional<Transaction>> get_transaction(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, select_where("WHERE id = ?1"), map_transaction_row, id);
}

Result<std::int64_t> insert_transaction(db::Connection& connection, const NewTransaction& t)
{
    TRY(db::execute(connection,
        R"(INSERT INTO transactions (person_id, account_id, destination_account_id, date, effective_date, flow_type,
               category_id, amount, description, recurring_id, generated_for_period, import_hash, import_batch_id,
               counterparty, is_refund)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15))",
        t.person_id, t.account_id, t.destination_account_id, t.date, t.effective_date, t.flow_type, t.category_id,
        t.amount, t.description, t.recurring_id, t.generated_for_period, t.import_hash, t.import_batch_id,
        t.counterparty, t.is_refund));
    return connection.last_insert_rowid();
}

Result<std::int64_t> update_transaction(db::Connection& connection, std::int64_t id, const TransactionChange& c)
{
    return db::execute(connection,
        "UPDATE transactions SET date=?1, effective_date=?2, flow_type=?3, category_id=?4, amount=?5, description=?6, "
        "destination_account_id=?7, account_id=?8, counterparty=?9, is_refund=?10 WHERE id=?11",
        c.date, c.effective_date, c.flow_type, c.category_id, c.amount, c.description, c.destination_account_id,
        c.account_id, c.counterparty, c.is_refund, id);
}

Result<std::int64_t> delete_transaction(db::Connection& connection, std::int64_t id)
{
    return db::execute(connection, "DELETE FROM transactions WHERE id = ?1", id);
}

Result<std::int64_t> owner_of(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_value<std::int64_t>(
        connection, "SELECT person_id FROM transactions WHERE id = ?1", transaction_id);
}

}

namespace transaction_repo {

Result<BulkInserter> BulkInserter::prepare(db::Connection& connection)
{
    auto insert = TRY(db::Statement::prepare(connection,
        R"(INSERT INTO transactions (person_id, account_id, destination_account_id, date, effective_date, flow_type,
               category_id, amount, description, recurring_id, generated_for_period, import_hash, import_batch_id,
               counterparty, is_refund, counter_account, mutation_type, memo)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18))"));
    return BulkInserter(connection, std::move(insert));
}

Result<std::int64_t> BulkInserter::insert(const NewTransaction& t, const BankMetadata& metadata)
{
    auto bound = m_insert.bind(t.person_id, t.account_id, t.destination_account_id, t.date, t.effective_date,
        t.flow_type, t.category_id, t.amount, t.description, t.recurring_id, t.generated_for_period, t.import_hash,
        t.import_batch_id, t.counterparty, t.is_refund, metadata.counter_account, metadata.mutation_type,
        metadata.memo);
    if (!bound) {
        m_insert.reset();
        return std::unexpected(bound.error());
    }
    auto stepped = m_insert.step();
    m_insert.reset();
    if (!stepped)
        return std::unexpected(stepped.error());
    return m_connection->last_insert_rowid();
}

}
