#include "repositories/transaction_repo.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <type_traits>

#include "core/dates.hpp"
#include "core/format.hpp"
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

namespace {

// Which writes store a column: every insert, only the import's bulk insert (the bank's details of the line), or
// none (the row id, which SQLite assigns).
enum class Written { ByEveryInsert, ByImport, Never };

// One stored column of `transactions`: its name, the member of the row record a read fills, and where a write
// takes its value from: the same member of `NewTransaction`, the member of `TransactionChange` an update writes
// it from (none when an update keeps it), and for the bank's details the member of `BankMetadata`.
template <Written W, class T, class Owner, class Change = std::nullptr_t> struct StoredColumn {
    static constexpr Written written = W;
    using Value = T;
    std::string_view name;
    T Owner::*member;
    Change change;
    const T& (*bank_value)(const BankMetadata&) = nullptr;
};

template <Written W, class T, class Owner> constexpr auto kept(std::string_view name, T Owner::*member)
{
    return StoredColumn<W, T, Owner> { .name = name, .member = member, .change = nullptr };
}

// A value of the entry: both a new row and a change carry the entry, so an update writes it from the same member.
template <class T> constexpr auto entered(std::string_view name, T TransactionEntry::*member)
{
    return StoredColumn<Written::ByEveryInsert, T, TransactionEntry, T TransactionEntry::*> {
        .name = name, .member = member, .change = member
    };
}

template <class T, class Owner>
constexpr auto changed(std::string_view name, T Owner::*member, T TransactionChange::*change)
{
    return StoredColumn<Written::ByEveryInsert, T, Owner, T TransactionChange::*> {
        .name = name, .member = member, .change = change
    };
}

template <class T>
constexpr auto from_bank(std::string_view name, T Transaction::*member, const T& (*bank_value)(const BankMetadata&))
{
    return StoredColumn<Written::ByImport, T, Transaction> {
        .name = name, .member = member, .change = nullptr, .bank_value = bank_value
    };
}

// Every stored column of a transaction, in the order of the record: the one place that names them. The SELECT
// list, both INSERTs, the UPDATE, their bindings and the row mapping all come from here.
constexpr auto COLUMNS = std::make_tuple(kept<Written::Never>("id", &Transaction::id),
    kept<Written::ByEveryInsert>("person_id", &NewTransaction::person_id),
    entered("account_id", &TransactionEntry::account_id),
    entered("destination_account_id", &TransactionEntry::destination_account_id),
    entered("date", &TransactionEntry::date),
    changed("effective_date", &NewTransaction::effective_date, &TransactionChange::effective_date),
    entered("flow_type", &TransactionEntry::flow_type), entered("category_id", &TransactionEntry::category_id),
    entered("amount", &TransactionEntry::amount), entered("description", &TransactionEntry::description),
    kept<Written::ByEveryInsert>("recurring_id", &NewTransaction::recurring_id),
    kept<Written::ByEveryInsert>("generated_for_period", &NewTransaction::generated_for_period),
    kept<Written::ByEveryInsert>("import_hash", &NewTransaction::import_hash),
    kept<Written::ByEveryInsert>("import_batch_id", &NewTransaction::import_batch_id),
    entered("counterparty", &TransactionEntry::counterparty), entered("is_refund", &TransactionEntry::is_refund),
    from_bank(
        "counter_account", &Transaction::counter_account,
        +[](const BankMetadata& bank) -> const std::optional<std::string>& { return bank.counter_account; }),
    from_bank(
        "mutation_type", &Transaction::mutation_type,
        +[](const BankMetadata& bank) -> const std::optional<std::string>& { return bank.mutation_type; }),
    from_bank(
        "memo", &Transaction::memo,
        +[](const BankMetadata& bank) -> const std::optional<std::string>& { return bank.memo; }));

constexpr int STORED_COLUMN_COUNT = static_cast<int>(std::tuple_size_v<decltype(COLUMNS)>);

template <class Visit> void for_each_column(Visit&& visit)
{
    std::apply([&](const auto&... column) { (visit(column), ...); }, COLUMNS);
}

template <class Column> constexpr bool is_changed_by_update()
{
    return !std::same_as<decltype(Column::change), std::nullptr_t>;
}

// The values an insert binds, in column order: those of every insert, and with the bank's details those too.
template <class Column> auto inserted_value(const Column& column, const NewTransaction& row)
{
    if constexpr (Column::written == Written::ByEveryInsert)
        return std::tie(row.*column.member);
    else
        return std::tuple<> {};
}

template <class Column> auto imported_value(const Column& column, const NewTransaction& row, const BankMetadata& bank)
{
    if constexpr (Column::written == Written::ByImport)
        return std::tie(column.bank_value(bank));
    else
        return inserted_value(column, row);
}

auto inserted_values(const NewTransaction& row)
{
    return std::apply([&](const auto&... column) { return std::tuple_cat(inserted_value(column, row)...); }, COLUMNS);
}

auto imported_values(const NewTransaction& row, const BankMetadata& bank)
{
    return std::apply(
        [&](const auto&... column) { return std::tuple_cat(imported_value(column, row, bank)...); }, COLUMNS);
}

template <class Column> auto changed_value(const Column& column, const TransactionChange& change)
{
    if constexpr (is_changed_by_update<Column>())
        return std::tie(change.*column.change);
    else
        return std::tuple<> {};
}

auto changed_values(const TransactionChange& change)
{
    return std::apply([&](const auto&... column) { return std::tuple_cat(changed_value(column, change)...); }, COLUMNS);
}

// "INSERT INTO transactions (…) VALUES (?1, …)" with the columns of every insert, and with the bank's details
// when `with_bank` asks for them.
std::string insert_statement(bool with_bank)
{
    std::string names;
    int count = 0;
    for_each_column([&](const auto& column) {
        using Column = std::remove_cvref_t<decltype(column)>;
        if (Column::written == Written::Never || (Column::written == Written::ByImport && !with_bank))
            return;
        names += (count++ == 0 ? "" : ", ");
        names += column.name;
    });
    return "INSERT INTO transactions (" + names + ") VALUES (" + db::placeholders(1, count) + ")";
}

// "UPDATE transactions SET a=?1, b=?2, … WHERE id=?N" over the columns an update writes.
std::string update_statement()
{
    std::string sql = "UPDATE transactions SET ";
    int index = 0;
    for_each_column([&](const auto& column) {
        if constexpr (is_changed_by_update<std::remove_cvref_t<decltype(column)>>()) {
            sql += (index == 0 ? "" : ", ");
            sql += text::format("{}=?{}", column.name, ++index);
        }
    });
    return sql + text::format(" WHERE id=?{}", index + 1);
}

// The stored columns named through the table or its alias in a query, without the two read from the splits.
std::string bare_select_list(std::string_view table)
{
    std::string list;
    for_each_column([&](const auto& column) {
        list += (list.empty() ? "" : ", ");
        list += text::format("{}.{}", table, column.name);
    });
    return list;
}

// The texts are built once, on first use, from the table above and our own literals.
const std::string& bare_columns()
{
    static const std::string columns = bare_select_list("transactions");
    return columns;
}

// Fills a row record in place, so that a list's rows are read straight into the list.
void read_bare_transaction_row(db::Row& row, Transaction& transaction)
{
    int index = 0;
    for_each_column([&](const auto& column) {
        using Column = std::remove_cvref_t<decltype(column)>;
        transaction.*column.member = row.get<typename Column::Value>(index++);
    });
}

Transaction map_bare_transaction_row(db::Row& row)
{
    Transaction transaction {};
    read_bare_transaction_row(row, transaction);
    return transaction;
}

template <class... Values>
Result<std::int64_t> execute_with(db::Connection& connection, std::string_view sql, const std::tuple<Values...>& values)
{
    return std::apply([&](const auto&... value) { return db::execute(connection, sql, value...); }, values);
}

}

std::string select_list(std::string_view table)
{
    return bare_select_list(table)
        + text::format(", EXISTS(SELECT 1 FROM transaction_splits s WHERE s.transaction_id = {}.id) AS has_splits, "
                       "(SELECT GROUP_CONCAT(category_id ORDER BY id) FROM transaction_splits s2 "
                       "WHERE s2.transaction_id = {}.id) AS split_category_ids",
            table, table);
}

Transaction map_transaction_row(db::Row& row)
{
    Transaction transaction = map_bare_transaction_row(row);
    transaction.has_splits = row.get<bool>(STORED_COLUMN_COUNT);
    transaction.split_category_ids
        = parse_split_category_ids(row.get<std::optional<std::string>>(STORED_COLUMN_COUNT + 1));
    return transaction;
}

std::string in_budget_condition(std::string_view account, std::string_view profile)
{
    std::string condition = "(";
    condition += account;
    condition += " IS NULL OR ";
    condition += account;
    condition += " NOT IN (SELECT budget_off.account_id FROM person_accounts budget_off WHERE budget_off.person_id = ";
    condition += profile;
    condition += " AND budget_off.include_in_budget = 0))";
    return condition;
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
    static const std::string columns = select_list("transactions");
    return "SELECT " + columns + " FROM transactions " + std::string(condition);
}

// A budget month or year is a prefix of the effective date, and the range from the prefix to the least text above
// it holds exactly the texts that begin with it (the prefixes are digits and dashes), so the range alone is the
// filter: SQLite walks the (person_id, effective_date) index over it and tests no pattern on any row.
constexpr std::string_view PERIOD_FILTER = "WHERE person_id = ?1 AND effective_date >= ?2 AND effective_date < ?3 ";
const std::string PERIOD_CONDITION = std::string(PERIOD_FILTER) + "ORDER BY date DESC, id DESC";

template <class... Args>
Result<std::vector<Transaction>> list_where(db::Connection& connection, std::string_view condition, const Args&... args)
{
    return db::query_all(connection, select_where(condition), map_transaction_row, args...);
}

std::string select_bare_where(std::string_view condition)
{
    return "SELECT " + bare_columns() + " FROM transactions " + std::string(condition);
}
// A budget month or year of one profile. A year holds thousands of rows, of which few are split, so the split
// parts of the whole period come from one ordered read instead of two lookups for every row. The page reads a
// month at every visit, and preparing the two statements every time took about a fourteenth of the read, so both
// are kept prepared on the connection.
Result<std::vector<Transaction>> list_period(db::Connection& connection, std::int64_t person_id, std::string prefix)
{
    static const std::string rows_sql = select_bare_where(PERIOD_CONDITION);
    // The filter's columns are the transactions' own; the split parts have none of those names.
    static const std::string parts_sql = "SELECT s.transaction_id, s.category_id FROM transaction_splits s "
                                         "JOIN transactions ON transactions.id = s.transaction_id "
        + std::string(PERIOD_FILTER) + "ORDER BY s.transaction_id, s.id";
    std::string upper = prefix_upper_bound(prefix);
    std::vector<Transaction> rows;
    {
        auto read = TRY(db::Statement::prepare_kept(connection, rows_sql));
        TRY(read.bind(person_id, prefix, upper));
        while (TRY(read.step())) {
            db::Row row = read.row();
            read_bare_transaction_row(row, rows.emplace_back());
            if (row.error())
                return std::unexpected(*row.error());
        }
    }
    // The rows come newest first and the parts by transaction id, so each part finds its row by a binary search
    // over the rows' ids in ascending order.
    std::vector<std::pair<std::int64_t, Transaction*>> by_id;
    by_id.reserve(rows.size());
    for (Transaction& row : rows)
        by_id.emplace_back(row.id, &row);
    std::sort(by_id.begin(), by_id.end());
    auto parts = TRY(db::Statement::prepare_kept(connection, parts_sql));
    TRY(db::query_each(
        parts, [](db::Row& row) { return std::make_pair(row.get<std::int64_t>(0), row.get<std::int64_t>(1)); },
        [&](const std::pair<std::int64_t, std::int64_t>& part) -> Result<void> {
            // Both reads take the same condition under the caller's lock, so every part belongs to a row above.
            auto owner = std::lower_bound(by_id.begin(), by_id.end(), std::make_pair(part.first, nullptr),
                [](const auto& a, const auto& b) { return a.first < b.first; });
            if (owner != by_id.end() && owner->first == part.first) {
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

Result<std::int64_t> insert_transaction(db::Connection& connection, const NewTransaction& row)
{
    static const std::string sql = insert_statement(false);
    TRY(execute_with(connection, sql, inserted_values(row)));
    return connection.last_insert_rowid();
}

Result<std::int64_t> update_transaction(db::Connection& connection, std::int64_t id, const TransactionChange& change)
{
    static const std::string sql = update_statement();
    return execute_with(connection, sql, std::tuple_cat(changed_values(change), std::tie(id)));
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
    static const std::string sql = insert_statement(true);
    auto insert = TRY(db::Statement::prepare(connection, sql));
    return BulkInserter(connection, std::move(insert));
}

Result<std::int64_t> BulkInserter::insert(const NewTransaction& row, const BankMetadata& metadata)
{
    auto bound
        = std::apply([&](const auto&... value) { return m_insert.bind(value...); }, imported_values(row, metadata));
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
