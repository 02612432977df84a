#include "db/schema_shape.hpp"

namespace db {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Folds ASCII letters only, as SQLite does for identifiers; the bytes of a UTF-8 letter pass
// unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A definition as a comparable text: outside string literals, runs of white space become one space (none next to
// punctuation), letters are folded to lower case, and the quotes around identifiers ("x", [x], `x`) are dropped.
// Those are all that the library's own rewrites on ALTER TABLE ... RENAME change, and they vary between versions;
// every word, literal and operator of the definition (a CHECK, a COLLATE, a partial index's WHERE) still counts.
std::string comparable_definition(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size());
    // White space only sets this flag, and the next `put` settles it, so a run of any length
    // yields at most one space and trailing white space none.
    bool pending_space = false;
    // Bytes from 0x80 up count as word characters, as in SQLite's identifiers, so names with
    // non-ASCII letters stay apart.
    auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
            || static_cast<unsigned char>(c) >= 0x80;
    };
    // Writes the pending space only where two words would otherwise merge: `a  TEXT )` becomes `a
    // text)`.
    auto put = [&](char c) {
        if (pending_space && !out.empty() && is_word(out.back()) && is_word(c))
            out += ' ';
        pending_space = false;
        out += c;
    };
    for (std::size_t at = 0; at < sql.size(); ++at) {
        char c = sql[at];
        if (is_space(c)) {
            pending_space = true;
            continue;
        }
        if (c == '\'') {
            // A string literal is kept exactly, its doubled quotes included.
            put(c);
            // Appends to `out` directly, past `put` and `lower`, so 'A  b' keeps its capital and
            // both spaces.
            for (++at; at < sql.size(); ++at) {
                out += sql[at];
                if (sql[at] == '\'') {
                    // In 'it''s' the second quote is taken together with the first, so the literal
                    // runs on to the last quote.
                    if (at + 1 < sql.size() && sql[at + 1] == '\'') {
                        out += sql[++at];
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : c;
            for (++at; at < sql.size(); ++at) {
                if (sql[at] == close) {
                    // A doubled quote stands for one quote inside the name: "a""b" gives a"b.
                    // Brackets have no such escape, so the first ] ends the name.
                    if (close != ']' && at + 1 < sql.size() && sql[at + 1] == close) {
                        put(lower(sql[++at]));
                        continue;
                    }
                    break;
                }
                // Going through `put` keeps the space before the name: `TABLE "T"` gives `table
                // t`.
                put(lower(sql[at]));
            }
            continue;
        }
        put(lower(c));
    }
    return out;
}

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

// A key over several columns gives one entry per column, with the same id and a rising sequence.
// `to` is empty when the definition names no parent columns.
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

// Sorted by name, so the order in which indexes were created makes no difference.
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
        // Besides the key columns, xinfo lists the extra ones that lead back to the table row,
        // marked by a false `key`. An expression has no name, hence the optional.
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
    // A temporary or attached database may hold a table of the same name, so the result is
    // filtered to main.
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
    shape.objects = TRY(query_all(
        connection, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema ORDER BY type, name", [](Row& row) {
            return SchemaObject { .type = row.get<std::string>(0),
                .name = row.get<std::string>(1),
                .table = row.get<std::string>(2),
                .definition = row.get<std::optional<std::string>>(3) };
        }));
    // Runs after the sort, which uses type and name alone, so folding the definitions leaves the
    // order intact.
    for (auto& object : shape.objects)
        if (object.definition)
            object.definition = comparable_definition(*object.definition);
    // Keeps the order of `objects`, which is what leaves `tables` sorted by name. Virtual tables
    // are included, since the catalogue gives them the type "table" too.
    for (const auto& object : shape.objects) {
        if (object.type == "table")
            shape.tables.push_back(TRY(read_table(connection, object.name)));
    }
    return shape;
}

}
