#include "repositories/tag_repo.hpp"

#include <array>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/json_writer.hpp"

void write_json(JsonWriter& writer, const TagsById& tags)
{
    writer.object([&] {
        for (const auto& [owner_id, owner_tags] : tags.entries)
            writer.field(std::to_string(owner_id), owner_tags);
    });
}

namespace tag_repo {

namespace {

// Folds rows of (owner id, tag id, name, color) that arrive in tag-name order into one list per owner, so
// each list keeps that order.
template <class... Args>
Result<TagsById> tags_by_owner(db::Connection& connection, std::string_view sql, const Args&... args)
{
    auto rows = TRY(db::query_all(
        connection, sql,
        [](db::Row& row) {
            return std::pair {
                row.get<std::int64_t>(0),
                Tag { .id = row.get<std::int64_t>(1),
                    .name = row.get<std::string>(2),
                    .color = row.get<std::optional<std::string>>(3) },
            };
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

Tag map_tag_row(db::Row& row)
{
    return Tag {
        .id = row.get<std::int64_t>(0),
        .name = row.get<std::string>(1),
        .color = row.get<std::optional<std::string>>(2),
    };
}

Result<std::vector<Tag>> list_tags(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(
        connection, "SELECT id, name, color FROM tags WHERE person_id = ?1 ORDER BY name", map_tag_row, person_id);
}

Result<std::optional<Tag>> get_tag(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, "SELECT id, name, color FROM tags WHERE id = ?1", map_tag_row, id);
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
    return db::query_all(connection,
        R"(SELECT t.id, t.name, t.color FROM tags t INNER JOIN transaction_tags tt ON tt.tag_id = t.id
           WHERE tt.transaction_id = ?1 ORDER BY t.name)",
        map_tag_row, transaction_id);
}

Result<std::vector<Tag>> list_document_tags(db::Connection& connection, std::int64_t document_id)
{
    return db::query_all(connection,
        R"(SELECT t.id, t.name, t.color FROM document_tags dt INNER JOIN tags t ON t.id = dt.tag_id
           WHERE dt.document_id = ?1 ORDER BY t.name)",
        map_tag_row, document_id);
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

Result<std::int64_t> insert_tag(
    db::Connection& connection, std::string_view name, const std::optional<std::string>& color, std::int64_t person_id)
{
    TRY(db::execute(
        connection, "INSERT INTO tags (name, color, person_id) VALUES (?1, ?2, ?3)", name, color, person_id));
    return connection.last_insert_rowid();
}

Result<std::int64_t> update_tag(
    db::Connection& connection, std::int64_t id, std::string_view name, const std::optional<std::string>& color)
{
    return db::execute(connection, "UPDATE tags SET name = ?1, color = ?2 WHERE id = ?3", name, color, id);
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

Result<std::vector<TagSummary>> list_tag_summaries(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, summary_statement("?1", "", "WHERE tg.person_id = ?1 ORDER BY tg.name"),
        map_summary_row, person_id);
}

Result<TagsById> batch_transaction_tags(db::Connection& connection, std::span<const std::int64_t> transaction_ids)
{
    if (transaction_ids.empty())
        return TagsById {};
    return tags_by_owner(connection,
        "SELECT tt.transaction_id, t.id, t.name, t.color FROM transaction_tags tt INNER JOIN tags t ON t.id = "
        "tt.tag_id "
        "WHERE tt.transaction_id IN ("
            + db::placeholders(1, transaction_ids.size()) + ") ORDER BY t.name",
        db::IdList { transaction_ids });
}

Result<TagsById> document_tags_map(db::Connection& connection, std::int64_t person_id)
{
    return tags_by_owner(connection,
        R"(SELECT dt.document_id, t.id, t.name, t.color
           FROM document_tags dt INNER JOIN documents d ON d.id = dt.document_id INNER JOIN tags t ON t.id = dt.tag_id
           WHERE d.person_id = ?1
           ORDER BY t.name)",
        person_id);
}

}
