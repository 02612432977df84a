#include "db/queued_rows.hpp"

#include <limits>
#include <string>

#include <sqlite3.h>

namespace db {

namespace {

// The type name that tags the rows' pointer, so that no other pointer can reach the table.
constexpr const char* POINTER_TYPE = "tarnovelle_queued_rows";
// The hidden column after the value columns, which takes the rows: `queued_rows(?N)`.
constexpr int SOURCE_COLUMN = QueuedRows::MOST_COLUMNS;

// The cursor keeps the place of the row it is on, so that a value is read without working out where it is.
struct Cursor {
    sqlite3_vtab_cursor base;
    // The values of the row the cursor is on, and the end of the last row's.
    const QueuedRows::Slot* values = nullptr;
    const QueuedRows::Slot* end = nullptr;
    int columns = 0;
    std::size_t row = 0;
};

std::string declaration()
{
    std::string sql = "CREATE TABLE x(";
    for (int column = 0; column < QueuedRows::MOST_COLUMNS; ++column)
        sql += "v" + std::to_string(column) + ", ";
    return sql + "source HIDDEN)";
}

int connect(sqlite3* handle, void*, int, const char* const*, sqlite3_vtab** table, char**)
{
    static const std::string sql = declaration();
    int rc = sqlite3_declare_vtab(handle, sql.c_str());
    if (rc != SQLITE_OK)
        return rc;
    *table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!*table)
        return SQLITE_NOMEM;
    **table = sqlite3_vtab {};
    // Only our own statements read it, never a view or trigger of a file's schema.
    sqlite3_vtab_config(handle, SQLITE_VTAB_DIRECTONLY);
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table)
{
    sqlite3_free(table);
    return SQLITE_OK;
}

// The rows are read only through the source column, in the order they were added, which is also rowid order.
int best_index(sqlite3_vtab*, sqlite3_index_info* info)
{
    int source = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.iColumn != SOURCE_COLUMN || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        if (!constraint.usable)
            return SQLITE_CONSTRAINT;
        source = i;
    }
    if (source < 0)
        return SQLITE_CONSTRAINT;
    info->aConstraintUsage[source].argvIndex = 1;
    info->aConstraintUsage[source].omit = 1;
    info->estimatedCost = 1;
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 && !info->aOrderBy[0].desc)
        info->orderByConsumed = 1;
    return SQLITE_OK;
}

int open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor)
{
    auto* made = new (std::nothrow) Cursor {};
    if (!made)
        return SQLITE_NOMEM;
    *cursor = &made->base;
    return SQLITE_OK;
}

int close(sqlite3_vtab_cursor* cursor)
{
    delete reinterpret_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv)
{
    auto* cursor = reinterpret_cast<Cursor*>(base);
    const auto* rows
        = argc == 1 ? static_cast<const QueuedRows*>(sqlite3_value_pointer(argv[0], POINTER_TYPE)) : nullptr;
    cursor->row = 0;
    if (!rows) {
        cursor->values = cursor->end = nullptr;
        cursor->columns = 0;
        return SQLITE_OK;
    }
    cursor->values = rows->row_values(0);
    cursor->end = rows->row_values(rows->size());
    cursor->columns = rows->columns();
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base)
{
    auto* cursor = reinterpret_cast<Cursor*>(base);
    cursor->values += cursor->columns;
    ++cursor->row;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base)
{
    auto* cursor = reinterpret_cast<Cursor*>(base);
    return cursor->values == cursor->end;
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index)
{
    auto* cursor = reinterpret_cast<Cursor*>(base);
    if (index >= cursor->columns) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const QueuedRows::Slot& value = cursor->values[index];
    // The text lasts until the statement is reset, so SQLite may read it where it is. One whose length fits an int
    // takes the shorter call; a longer one is left to the 64-bit call, which refuses it as too big.
    if (value.size <= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        sqlite3_result_text(context, value.text, static_cast<int>(value.size), SQLITE_STATIC);
    else if (value.size == QueuedRows::Slot::NUMBER)
        sqlite3_result_int64(context, value.number);
    else if (value.size == QueuedRows::Slot::NOTHING)
        sqlite3_result_null(context);
    else
        sqlite3_result_text64(context, value.text, value.size, SQLITE_STATIC, SQLITE_UTF8);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* id)
{
    *id = static_cast<sqlite3_int64>(reinterpret_cast<Cursor*>(base)->row + 1);
    return SQLITE_OK;
}

// Eponymous only: the table exists as `queued_rows` on every connection and cannot be created by a statement.
const sqlite3_module MODULE = {
    .iVersion = 0,
    .xCreate = nullptr,
    .xConnect = connect,
    .xBestIndex = best_index,
    .xDisconnect = disconnect,
    .xDestroy = nullptr,
    .xOpen = open,
    .xClose = close,
    .xFilter = filter,
    .xNext = next,
    .xEof = eof,
    .xColumn = column,
    .xRowid = rowid,
    .xUpdate = nullptr,
    .xBegin = nullptr,
    .xSync = nullptr,
    .xCommit = nullptr,
    .xRollback = nullptr,
    .xFindFunction = nullptr,
    .xRename = nullptr,
    .xSavepoint = nullptr,
    .xRelease = nullptr,
    .xRollbackTo = nullptr,
    .xShadowName = nullptr,
    .xIntegrity = nullptr,
};

}

int register_queued_rows(sqlite3* handle)
{
    return sqlite3_create_module_v2(handle, "queued_rows", &MODULE, nullptr, nullptr);
}

int bind_queued_rows(sqlite3_stmt* statement, int index, const QueuedRows& rows)
{
    return sqlite3_bind_pointer(statement, index, const_cast<QueuedRows*>(&rows), POINTER_TYPE, nullptr);
}

}
