#include "db/schema_shape.hpp"

namespace db {

namespace {

Result<std::vector<ColumnShape>> read_columns(Connection& connection, const std::string& table)
{
    return query_all(
        connection, R"sql(
            SELECT name, type, "notnull", dflt_value, pk, hidden
            FROM pragma_table_xinfo(?1, 'main') ORDER BY cid)sql",
        [](Row& row) {
            return ColumnShape { .name = row.get<std::string>(0),
                .type = row.get<std::string>(1),
                .not_null = row.get<bool>(2),
                .default_value = row.get<std::optional<std::string>>(3),
                .primary_key_position = row.get<std::int64_t>(4),
                .hidden = row.get<std::int64_t>(5) };
        },
        table);
}

Result<std::vector<ForeignKeyShape>> read_foreign_keys(Connection& connection, const std::string& table)
{
    return query_all(
        connection, R"sql(
            SELECT id, seq, "table", "from", "to", on_update, on_delete, "match"
            FROM pragma_foreign_key_list(?1, 'main') ORDER BY id, seq)sql",
        [](Row& row) {
            return ForeignKeyShape { .id = row.get<std::int64_t>(0),
                .sequence = row.get<std::int64_t>(1),
                .table = row.get<std::string>(2),
                .from = row.get<std::string>(3),
                .to = row.get<std::optional<std::string>>(4),
                .on_update = row.get<std::string>(5),
                .on_delete = row.get<std::string>(6),
                .match = row.get<std::string>(7) };
        },
        table);
}

Result<std::vector<IndexShape>> read_indexes(Connection& connection, const std::string& table)
{
    auto indexes = TRY(query_all(
        connection, R"sql(
            SELECT name, "unique", origin, partial FROM pragma_index_list(?1, 'main') ORDER BY name)sql",
        [](Row& row) {
            return IndexShape { .name = row.get<std::string>(0),
                .unique = row.get<bool>(1),
                .origin = row.get<std::string>(2),
                .partial = row.get<bool>(3),
                .columns = {} };
        },
        table));
    for (auto& index : indexes) {
        index.columns = TRY(query_all(
            connection, R"sql(
                SELECT cid, name, "desc", coll, "key" FROM pragma_index_xinfo(?1, 'main') ORDER BY seqno)sql",
            [](Row& row) {
                return IndexColumnShape { .column_id = row.get<std::int64_t>(0),
                    .name = row.get<std::optional<std::string>>(1),
                    .descending = row.get<bool>(2),
                    .collation = row.get<std::optional<std::string>>(3),
                    .key = row.get<bool>(4) };
            },
            index.name));
    }
    return indexes;
}

Result<TableShape> read_table(Connection& connection, const std::string& name)
{
    auto table = TRY(query_one(
        connection, R"sql(SELECT type, wr, strict FROM pragma_table_list(?1) WHERE schema = 'main')sql",
        [&](Row& row) {
            return TableShape { .name = name,
                .kind = row.get<std::string>(0),
                .without_rowid = row.get<bool>(1),
                .strict = row.get<bool>(2),
                .columns = {},
                .foreign_keys = {},
                .indexes = {} };
        },
        name));
    table.columns = TRY(read_columns(connection, name));
    table.foreign_keys = TRY(read_foreign_keys(connection, name));
    table.indexes = TRY(read_indexes(connection, name));
    return table;
}

}

Result<SchemaShape> read_schema_shape(Connection& connection)
{
    SchemaShape shape;
    shape.objects = TRY(
        query_all(connection, "SELECT type, name, tbl_name FROM main.sqlite_schema ORDER BY type, name", [](Row& row) {
            return SchemaObject {
                .type = row.get<std::string>(0), .name = row.get<std::string>(1), .table = row.get<std::string>(2)
            };
        }));
    for (const auto& object : shape.objects) {
        if (object.type == "table")
            shape.tables.push_back(TRY(read_table(connection, object.name)));
    }
    return shape;
}

}
