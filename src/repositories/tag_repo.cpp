#include "repositories/tag_repo.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/json_writer.hpp"
#include "repositories/column_table.hpp"

void write_json(JsonWriter& writer, const TagsById& tags)
{
    writer.object([&] {
        for (const auto& [owner_id, owner_tags] : tags.entries)
            writer.field(std::to_string(owner_id), owner_tags);
    });
}

namespace tag_repo {

namespace {

// Every stored column of a tag: the one place that names them. An insert writes the entry and the profile, an
// update the entry.
constexpr auto COLUMNS = std::tuple_cat(std::make_tuple(column_table::read_only("id", &Tag::id)),
    column_table::entry_columns<TagEntry>(), std::make_tuple(column_table::inserted("person_id", &NewTag::person_id)));

constexpr column_table::Table TAGS { .name = "tags", .columns = COLUMNS };

constexpr int TAG_COLUMN_COUNT = column_table::column_count<decltype(COLUMNS)>;

Tag map_tag_row(db::Row& row)
{
    return column_table::map_row<Tag>(COLUMNS, row);
}

// "SELECT <every column of the tag t> <rest>", for the queries that join the tags to what they label.
std::string select_tags(std::string_view rest)
{
    return "SELECT " + column_table::select_list(COLUMNS, "t") + " " + std::string(rest);
}

// Folds rows of a tag's columns and then its owner's id, arriving in tag-name order, into one list per owner, so
// each list keeps that order.
template <class... Args>
Result<TagsById> tags_by_owner(db::Connection& connection, std::string_view sql, const Args&... args)
{
    auto rows = TRY(db::query_all(
        connection, sql,
        [](db::Row& row) {
            return std::pair { row.get<std::int64_t>(TAG_COLUMN_COUNT), map_tag_row(row) };
        },
        args...));
    TagsById map;
    for (auto& [owner_id, tag] : rows)
        map.entries[owner_id].push_back(std::move(tag));
    return map;
}

TagSummary map_summary_row(db::Row& row)
{
    return TagSummary {
        .tag_id = row.get<std::int64_t>(0),
        .tag_name = row.get<std::string>(1),
        .tag_color = row.get<std::optional<std::string>>(2),
        .spent = row.get<std::int64_t>(3),
        .received = row.get<std::int64_t>(4),
        .savings = row.get<std::int64_t>(5),
        .debt_payments = row.get<std::int64_t>(6),
        .transaction_count = row.get<std::int64_t>(7),
    };
}

// The totals of tags over the transactions of one profile, whose parameter is `profile`. The links are summed in
// one pass (transaction_tags has no index by tag, so joining it per tag would read it once for every tag), then
// joined to the tags, so a tag without counted transactions still has its row, with zeros. A refund lowers the
// tag's spending, as it lowers the month's expenses and its category's total. Rows on an account that the profile
// keeps out of its budget count nowhere.
std::string summary_statement(std::string_view profile, std::string_view link_filter, std::string_view where_and_order)
{
    constexpr std::array<std::string_view, 4> flow_types = { "outflow", "inflow", "savings_transfer", "debt_payment" };
    std::string sql = "SELECT tg.id, tg.name, tg.color";
    for (std::size_t i = 0; i < flow_types.size(); ++i)
        sql += ", COALESCE(s.sum" + std::to_string(i) + ", 0)";
    sql += ", COALESCE(s.count, 0) FROM tags tg LEFT JOIN (SELECT tt.tag_id AS tag_id";
    for (std::size_t i = 0; i < flow_types.size(); ++i) {
        sql += ", SUM(CASE WHEN tx.flow_type = '";
        sql += flow_types[i];
        sql += "' THEN ";
        sql += flow_types[i] == "outflow" ? "CASE WHEN tx.is_refund=1 THEN -tx.amount ELSE tx.amount END" : "tx.amount";
        sql += " ELSE 0 END) AS sum" + std::to_string(i);
    }
    // CROSS JOIN keeps the links as the outer loop: SQLite would otherwise walk all of the profile's transactions
    // and probe the links for each, many times the work when only some transactions carry tags.
    sql += ", COUNT(*) AS count FROM transaction_tags tt "
           "CROSS JOIN transactions tx ON tx.id = tt.transaction_id WHERE tx.person_id = ";
    sql += profile;
    sql += " AND ";
    sql += transaction_repo::in_budget_condition("tx.account_id", profile);
    sql += link_filter;
    sql += " GROUP BY tt.tag_id) s ON s.tag_id = tg.id ";
    sql += where_and_order;
    return sql;
}

}

Result<std::vector<Tag>> list_tags(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql = select_tags("FROM tags t WHERE t.person_id = ?1 ORDER BY t.name");
    return db::query_all(connection, sql, map_tag_row, person_id);
}

Result<std::optional<Tag>> get_tag(db::Connection& connection, std::int64_t id)
{
    static const std::string sql = select_tags("FROM tags t WHERE t.id = ?1");
    return db::query_optional(connection, sql, map_tag_row, id);
}

Result<std::int64_t> count_owned_tags(
    db::Connection& connection, std::int64_t person_id, std::span<const std::int64_t> tag_ids)
{
    if (tag_ids.empty())
        return 0;
    return db::query_value<std::int64_t>(connection,
        "SELECT count(*) FROM tags WHERE person_id = ?1 AND id IN (" + db::placeholders(2, tag_ids.size()) + ")",
        person_id, db::IdList { tag_ids });
}

Result<std::vector<Tag>> list_transaction_tags(db::Connection& connection, std::int64_t transaction_id)
{
    static const std::string sql = select_tags(R"(FROM tags t INNER JOIN transaction_tags tt ON tt.tag_id = t.id
           WHERE tt.transaction_id = ?1 ORDER BY t.name)");
    return db::query_all(connection, sql, map_tag_row, transaction_id);
}

Result<std::vector<Tag>> list_document_tags(db::Connection& connection, std::int64_t document_id)
{
    static const std::string sql = select_tags(R"(FROM document_tags dt INNER JOIN tags t ON t.id = dt.tag_id
           WHERE dt.document_id = ?1 ORDER BY t.name)");
    return db::query_all(connection, sql, map_tag_row, document_id);
}

Result<std::vector<Transaction>> list_tag_transactions(
    db::Connection& connection, std::int64_t tag_id, std::int64_t person_id)
{
    static const std::string sql = "SELECT " + transaction_repo::select_list("tx")
        + R"( FROM transactions tx INNER JOIN transaction_tags tt ON tt.transaction_id = tx.id
              WHERE tt.tag_id = ?1 AND tx.person_id = ?2
              ORDER BY tx.date DESC, tx.id DESC)";
    return db::query_all(connection, sql, transaction_repo::map_transaction_row, tag_id, person_id);
}

Result<std::int64_t> insert_tag(db::Connection& connection, const NewTag& tag)
{
    return column_table::insert_row<TAGS>(connection, tag);
}

Result<std::int64_t> update_tag(db::Connection& connection, std::int64_t id, const TagEntry& entry)
{
    return column_table::update_row<TAGS>(connection, id, entry);
}

Result<std::int64_t> delete_tag(db::Connection& connection, std::int64_t id)
{
    return db::execute(connection, "DELETE FROM tags WHERE id = ?1", id);
}

Result<void> remove_transaction_tags(db::Connection& connection, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "DELETE FROM transaction_tags WHERE transaction_id = ?1", transaction_id));
    return {};
}

Result<void> add_transaction_tag(db::Connection& connection, std::int64_t transaction_id, std::int64_t tag_id)
{
    TRY(db::execute(
        connection, "INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (?1, ?2)", transaction_id, tag_id));
    return {};
}

Result<std::optional<TagSummary>> get_tag_summary(
    db::Connection& connection, std::int64_t tag_id, std::int64_t person_id)
{
    return db::query_optional(connection, summary_statement("?2", " AND tt.tag_id = ?1", "WHERE tg.id = ?1"),
        map_summary_row, tag_id, person_id);
}

namespace {

// The summaries as one statement computes them, by SQLite's own sums.
Result<std::vector<TagSummary>> summaries_by_statement(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, summary_statement("?1", "", "WHERE tg.person_id = ?1 ORDER BY tg.name"),
        map_summary_row, person_id);
}

// Adds one tagged transaction to its tag's totals; false when a sum would leave the 64-bit range.
bool add_to_summary(TagSummary& summary, std::string_view flow_type, bool refund, std::int64_t amount)
{
    std::int64_t* total = nullptr;
    if (flow_type == "outflow") {
        total = &summary.spent;
        if (refund && __builtin_sub_overflow(std::int64_t { 0 }, amount, &amount))
            return false;
    } else if (flow_type == "inflow") {
        total = &summary.received;
    } else if (flow_type == "savings_transfer") {
        total = &summary.savings;
    } else if (flow_type == "debt_payment") {
        total = &summary.debt_payments;
    }
    if (total && __builtin_add_overflow(*total, amount, total))
        return false;
    ++summary.transaction_count;
    return true;
}

}

// The profile's tags, then one walk over the links that carry them, each joined to its transaction, summed here by
// tag and flow type. Summing in SQLite grouped the links through its sorter and evaluated four conditional sums
// for every link, which together took about as long as finding the transactions; the profile has a handful of tags,
// so here each link finds its tag by a short search. The links are read in their stored order, which follows the
// transactions' ids, so the transactions are looked up in ascending order; links to other profiles' tags are
// passed over before their transaction is looked up. When a stored value cannot be read or a sum would overflow,
// the answer is the statement's, so that such a ledger fails with the error it always has.
Result<std::vector<TagSummary>> list_tag_summaries(db::Connection& connection, std::int64_t person_id)
{
    static const std::string links_sql
        = "SELECT tt.tag_id, tx.flow_type, tx.is_refund = 1, tx.amount FROM transaction_tags tt "
          "CROSS JOIN transactions tx ON tx.id = tt.transaction_id "
          "WHERE tt.tag_id IN (SELECT own.id FROM tags own WHERE own.person_id = ?1) AND tx.person_id = ?1 AND "
        + transaction_repo::in_budget_condition("tx.account_id", "?1");
    auto tags = TRY(list_tags(connection, person_id));
    std::vector<TagSummary> summaries;
    summaries.reserve(tags.size());
    for (Tag& tag : tags)
        summaries.push_back(TagSummary { .tag_id = tag.id,
            .tag_name = std::move(tag.name),
            .tag_color = std::move(tag.color),
            .spent = 0,
            .received = 0,
            .savings = 0,
            .debt_payments = 0,
            .transaction_count = 0 });
    auto links = TRY(db::Statement::prepare_kept(connection, links_sql));
    TRY(links.bind(person_id));
    TagSummary* last = nullptr;
    while (TRY(links.step())) {
        db::Row row = links.row();
        auto tag_id = row.get<std::int64_t>(0);
        auto flow_type = row.get<std::string>(1);
        auto refund = row.get<bool>(2);
        auto amount = row.get<std::int64_t>(3);
        if (row.error())
            return summaries_by_statement(connection, person_id);
        if (!last || last->tag_id != tag_id) {
            auto found = std::ranges::find(summaries, tag_id, &TagSummary::tag_id);
            // The statement reads the profile's tags under the caller's lock, as the list above did.
            if (found == summaries.end())
                continue;
            last = &*found;
        }
        if (!add_to_summary(*last, flow_type, refund, amount))
            return summaries_by_statement(connection, person_id);
    }
    return summaries;
}

Result<TagsById> batch_transaction_tags(db::Connection& connection, std::span<const std::int64_t> transaction_ids)
{
    if (transaction_ids.empty())
        return TagsById {};
    return tags_by_owner(connection,
        select_tags(", tt.transaction_id FROM transaction_tags tt INNER JOIN tags t ON t.id = tt.tag_id "
                    "WHERE tt.transaction_id IN ("
            + db::placeholders(1, transaction_ids.size()) + ") ORDER BY t.name"),
        db::IdList { transaction_ids });
}

Result<TagsById> document_tags_map(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql = select_tags(R"(, dt.document_id
           FROM document_tags dt INNER JOIN documents d ON d.id = dt.document_id INNER JOIN tags t ON t.id = dt.tag_id
           WHERE d.person_id = ?1
           ORDER BY t.name)");
    return tags_by_owner(connection, sql, person_id);
}

}
