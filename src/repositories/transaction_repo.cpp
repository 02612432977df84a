#include "repositories/transaction_repo.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/dates.hpp"
#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"
#include "db/queued_rows.hpp"
#include "repositories/column_table.hpp"

std::vector<std::int64_t> parse_split_category_ids(const std::optional<std::string>& text)
{
    std::vector<std::int64_t> ids;
    if (!text)
        return ids;
    std::string_view rest = *text;
    while (true) {
        auto comma = rest.find(',');
        if (auto id = text::parse_trimmed_i64(rest.substr(0, comma)))
            ids.push_back(*id);
        if (comma == std::string_view::npos)
            return ids;
        rest.remove_prefix(comma + 1);
    }
}

namespace transaction_repo {

namespace {

using column_table::entered;
using column_table::inserted;

// Every stored column of a transaction, in the order of the record: the one place that names them. An insert
// takes a column's value from the same member of `NewTransaction`, an update from the member of
// `TransactionChange` it names (none: an update keeps it). The entry's `details` are stored in the columns of
// their names, so a field added there needs no line here. Only the import's commit writes the bank's details of a
// line, from its staged row (`import_repo::LedgerWriter`).
constexpr auto COLUMNS = std::tuple_cat(
    std::make_tuple(column_table::read_only("id", &Transaction::id), inserted("person_id", &NewTransaction::person_id),
        entered("account_id", &TransactionEntry::account_id),
        entered("destination_account_id", &TransactionEntry::destination_account_id),
        entered("date", &TransactionEntry::date),
        column_table::changed("effective_date", &NewTransaction::effective_date, &TransactionChange::effective_date),
        entered("flow_type", &TransactionEntry::flow_type), entered("category_id", &TransactionEntry::category_id),
        entered("amount", &TransactionEntry::amount), entered("description", &TransactionEntry::description),
        inserted("recurring_id", &NewTransaction::recurring_id),
        inserted("generated_for_period", &NewTransaction::generated_for_period),
        inserted("import_hash", &NewTransaction::import_hash),
        inserted("import_batch_id", &NewTransaction::import_batch_id)),
    column_table::entered_columns(record::Description<TransactionEntry>::details),
    std::make_tuple(column_table::read_only("counter_account", &Transaction::counter_account),
        column_table::read_only("mutation_type", &Transaction::mutation_type),
        column_table::read_only("memo", &Transaction::memo)));

constexpr column_table::Table TRANSACTIONS { .name = "transactions", .columns = COLUMNS };

constexpr int STORED_COLUMN_COUNT = column_table::column_count<decltype(COLUMNS)>;

// The texts are built once, on first use, from the table above and our own literals.
const std::string& bare_columns()
{
    static const std::string columns = column_table::select_list(COLUMNS, "transactions");
    return columns;
}

// Fills a row record in place, so that a list's rows are read straight into the list.
void read_bare_transaction_row(db::Row& row, Transaction& transaction)
{
    column_table::read_row(COLUMNS, row, transaction);
}

Transaction map_bare_transaction_row(db::Row& row)
{
    return column_table::map_row<Transaction>(COLUMNS, row);
}

}

std::string select_list(std::string_view table)
{
    return column_table::select_list(COLUMNS, table)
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

std::string_view counted_accounts_sql()
{
    return "SELECT in_budget.person_id, in_budget.account_id FROM person_accounts in_budget "
           "WHERE in_budget.include_in_budget = 1 "
           "UNION ALL SELECT own.person_id, own.id FROM accounts own WHERE NOT EXISTS (SELECT 1 FROM person_accounts "
           "own_link WHERE own_link.person_id = own.person_id AND own_link.account_id = own.id)";
}

std::string in_budget_condition(std::string_view account, std::string_view profile)
{
    return text::format("({} IS NULL OR {} IN (SELECT counted.account_id FROM ({}) counted "
                        "WHERE counted.person_id = {}))",
        account, account, counted_accounts_sql(), profile);
}

Result<bool> keeps_accounts_out_of_budget(db::Connection& connection, std::int64_t person_id)
{
    // One look-up of the profile's rows per account it does not count, through the index of accounts.
    static const std::string sql = text::format(
        "SELECT EXISTS (SELECT 1 FROM accounts a WHERE a.id NOT IN (SELECT counted.account_id FROM ({}) counted "
        "WHERE counted.person_id = ?1) AND EXISTS (SELECT 1 FROM transactions t WHERE t.account_id = a.id AND "
        "t.person_id = ?1))",
        counted_accounts_sql());
    auto statement = TRY(db::Statement::prepare_kept(connection, sql));
    TRY(statement.bind(person_id));
    if (!TRY(statement.step()))
        return false;
    db::Row row = statement.row();
    auto some = row.get<bool>(0);
    if (row.error())
        return std::unexpected(*row.error());
    return some;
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

// The split parts of a period's transactions, by transaction and, within one, by their own id: one join of the
// period's rows (through the covering (person_id, effective_date) index) with the parts' index.
const std::string& period_parts_sql()
{
    // The filter's columns are the transactions' own; the split parts have none of those names.
    static const std::string sql = "SELECT s.transaction_id, s.category_id FROM transaction_splits s "
                                   "JOIN transactions ON transactions.id = s.transaction_id "
        + std::string(PERIOD_FILTER) + "ORDER BY s.transaction_id, s.id";
    return sql;
}

// A budget month or year of one profile, read as SQLite orders it. The quick read below answers exactly this; it
// comes here only when a stored value cannot be read, so that the error is the one of the first such row in the
// list's order. The page reads a month at every visit, so the statements are kept prepared on the connection.
Result<std::vector<Transaction>> list_period_in_order(
    db::Connection& connection, std::int64_t person_id, const std::string& prefix, const std::string& upper)
{
    static const std::string rows_sql = select_bare_where(PERIOD_CONDITION);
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
    auto parts = TRY(db::Statement::prepare_kept(connection, period_parts_sql()));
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

// A row's place in the list: the later booking date first and, within a date, the higher id. Dates compare byte
// by byte, as SQLite's BINARY collation orders them. The first sixteen bytes of the date are packed into two
// numbers, most significant byte first and padded with zero bytes, so that the sort compares numbers held side by
// side instead of following each row to its date; only dates longer than that are compared as texts.
struct ListPlace {
    std::uint64_t date_high;
    std::uint64_t date_low;
    std::size_t date_length;
    std::int64_t id;
    Transaction* row;

    static constexpr std::size_t PACKED = 16;

    explicit ListPlace(Transaction& transaction)
        : date_high(pack(transaction.date, 0))
        , date_low(pack(transaction.date, 8))
        , date_length(transaction.date.size())
        , id(transaction.id)
        , row(&transaction)
    {
    }

    static std::uint64_t pack(std::string_view text, std::size_t from)
    {
        std::uint64_t packed = 0;
        for (std::size_t i = from; i < from + 8; ++i)
            packed = (packed << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
        return packed;
    }

    // Texts of at most sixteen bytes that pack alike differ at most in trailing zero bytes, so the shorter one
    // comes first, as a prefix does.
    static bool listed_before(const ListPlace& a, const ListPlace& b)
    {
        if (a.date_length > PACKED || b.date_length > PACKED) {
            if (int order = a.row->date.compare(b.row->date); order != 0)
                return order > 0;
            return a.id > b.id;
        }
        if (a.date_high != b.date_high)
            return a.date_high > b.date_high;
        if (a.date_low != b.date_low)
            return a.date_low > b.date_low;
        if (a.date_length != b.date_length)
            return a.date_length > b.date_length;
        return a.id > b.id;
    }
};

// The split parts of the rows, whose places are sorted by id and none of which has parts yet; false when a part of
// one of them cannot be read. A year holds thousands of rows, of which few are split. When their ids lie close
// together, as they do when a household enters its months in turn, the parts come from one walk of the parts' index
// over that range of ids, in transaction and part order, and the parts of other transactions in it are passed over;
// this reads a few hundred parts where the join searches the parts' index once for every row. Rows whose ids lie
// far apart take the join instead, so that the walk never reads many times more than the period holds.
Result<bool> add_split_parts(db::Connection& connection, std::span<const ListPlace> by_id, std::int64_t person_id,
    const std::string& prefix, const std::string& upper)
{
    if (by_id.empty())
        return true;
    std::int64_t lowest = by_id.front().id;
    std::int64_t highest = by_id.back().id;
    constexpr std::uint64_t IDS_PER_ROW = 8;
    auto span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
    bool in_range = span / IDS_PER_ROW < by_id.size();
    static const std::string range_sql = "SELECT transaction_id, category_id FROM transaction_splits "
                                         "WHERE transaction_id >= ?1 AND transaction_id <= ?2 "
                                         "ORDER BY transaction_id, id";
    auto parts = TRY(db::Statement::prepare_kept(connection, in_range ? range_sql : period_parts_sql()));
    if (in_range)
        TRY(parts.bind(lowest, highest));
    else
        TRY(parts.bind(person_id, prefix, upper));
    auto owner = by_id.begin();
    while (TRY(parts.step())) {
        db::Row row = parts.row();
        auto transaction_id = row.get<std::int64_t>(0);
        // A transaction id stored as anything but an integer matches none of the rows.
        if (row.error())
            continue;
        while (owner != by_id.end() && owner->id < transaction_id)
            ++owner;
        if (owner == by_id.end())
            break;
        if (owner->id != transaction_id)
            continue;
        auto category_id = row.get<std::int64_t>(1);
        if (row.error())
            return false;
        owner->row->has_splits = true;
        owner->row->split_category_ids.push_back(category_id);
    }
    return true;
}

// A budget month or year of one profile: the rows come in the order of the (person_id, effective_date) index and
// are put in the list's order here. Sorting the rows in SQLite moved every column of every row through its sorter,
// which took two fifths of the read; here only pointers to the rows are sorted. The rows and their parts are read
// under the caller's lock, so both reads see the same ledger.
Result<std::vector<Transaction>> list_period(db::Connection& connection, std::int64_t person_id, std::string prefix)
{
    static const std::string rows_sql = select_bare_where(PERIOD_FILTER);
    std::string upper = prefix_upper_bound(prefix);
    // The rows are read into blocks that never move, so that each row is moved once, into its place in the list,
    // and not again whenever a growing list would move them all.
    constexpr std::size_t BLOCK = 256;
    std::vector<std::vector<Transaction>> blocks;
    std::vector<ListPlace> places;
    {
        auto read = TRY(db::Statement::prepare_kept(connection, rows_sql));
        TRY(read.bind(person_id, prefix, upper));
        while (TRY(read.step())) {
            if (blocks.empty() || blocks.back().size() == BLOCK)
                blocks.emplace_back().reserve(BLOCK);
            Transaction& transaction = blocks.back().emplace_back();
            db::Row row = read.row();
            read_bare_transaction_row(row, transaction);
            if (row.error())
                return list_period_in_order(connection, person_id, prefix, upper);
            places.emplace_back(transaction);
        }
    }
    std::ranges::sort(places, {}, &ListPlace::id);
    if (!TRY(add_split_parts(connection, places, person_id, prefix, upper)))
        return list_period_in_order(connection, person_id, prefix, upper);
    std::ranges::sort(places, ListPlace::listed_before);
    std::vector<Transaction> listed;
    listed.reserve(places.size());
    for (const ListPlace& place : places)
        listed.push_back(std::move(*place.row));
    return listed;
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
    return list_period(connection, person_id, dates::year_prefix(year));
}

Result<std::vector<Transaction>> list_transactions_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    return list_period(connection, person_id, dates::month_prefix(year, month));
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

namespace {

// The rows of a walk are read into one record, so that a whole ledger's walk allocates no text for each row.
template <class... Args>
Result<void> visit_bare_rows(
    db::Connection& connection, std::string_view condition, const TransactionVisit& visit, const Args&... args)
{
    auto statement = TRY(db::Statement::prepare(connection, select_bare_where(condition)));
    TRY(statement.bind(args...));
    return column_table::visit_in_place<Transaction>(statement, read_bare_transaction_row, visit);
}

}

Result<void> visit_transactions_for_month(db::Connection& connection, std::int64_t person_id, std::int32_t year,
    std::int32_t month, const TransactionVisit& visit)
{
    auto prefix = dates::month_prefix(year, month);
    return visit_bare_rows(connection, PERIOD_CONDITION, visit, person_id, prefix, prefix_upper_bound(prefix));
}

Result<void> visit_all_transactions(db::Connection& connection, std::int64_t person_id, const TransactionVisit& visit)
{
    return visit_bare_rows(connection, "WHERE person_id = ?1 ORDER BY date DESC, id DESC", visit, person_id);
}

Result<std::optional<Transaction>> get_transaction(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, select_where("WHERE id = ?1"), map_transaction_row, id);
}

Result<std::int64_t> insert_transaction(db::Connection& connection, const NewTransaction& row)
{
    return column_table::insert_row<TRANSACTIONS>(connection, row);
}

Result<std::int64_t> update_transaction(db::Connection& connection, std::int64_t id, const TransactionChange& change)
{
    return column_table::update_row<TRANSACTIONS>(connection, id, change);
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
