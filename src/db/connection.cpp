/*
 * Wraps SQLite connections, prepared statements and result rows, turning result codes into error
 * values. A Connection is opened and configured first, then statements are prepared on it, bound,
 * stepped and reset. Kept statements belong to the connection, which lends each to one Statement
 * at a time and finalises them before it closes, so a Statement must not outlive its connection.
 * Row readers do not return errors: they give a fallback value and record the first failure in the
 * row, where it stays while later columns are read.
 */
#include "db/connection.hpp"

#include <limits>

#include <sqlite3.h>

#include "db/queued_rows.hpp"

namespace db {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

std::string_view type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

}

// On each failure the message is copied out before the handle is closed, because the text belongs
// to the handle.
std::expected<Connection, std::string> Connection::open(const std::filesystem::path& path, OpenMode mode)
{
    // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
    // connection at the same time.
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::ReadWriteCreate)
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    else if (mode == OpenMode::ReadWrite)
        flags |= SQLITE_OPEN_READWRITE;
    else
        flags |= SQLITE_OPEN_READONLY;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed.
        // Without one, the message comes from the code alone, and closing null does nothing.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        return std::unexpected(std::move(message));
    }
    sqlite3_extended_result_codes(handle, 1);
    // A statement that meets another connection's lock retries for up to five seconds before it
    // reports busy.
    sqlite3_busy_timeout(handle, BUSY_TIMEOUT_MS);
    rc = register_queued_rows(handle);
    if (rc != SQLITE_OK) {
        std::string message = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        return std::unexpected(std::move(message));
    }
    if (mode == OpenMode::ReadOnlyUntrusted) {
        // Set before the first statement reads the schema, so nothing in it is ever run under trust.
        rc = sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = sqlite3_errstr(rc);
            sqlite3_close(handle);
            return std::unexpected(std::move(message));
        }
    }
    return Connection(handle);
}

// Numbered parameters for a list: first 3 and count 2 give "?3, ?4". A count of zero gives an
// empty string.
std::string placeholders(int first, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0)
            text += ", ";
        text += '?';
        text += std::to_string(first + static_cast<int>(i));
    }
    return text;
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        // What this connection held is released before the other's handle and kept statements are
        // taken over. The other is left with null and an empty list, so its destructor has nothing
        // to free.
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_kept = std::exchange(other.m_kept, {});
    }
    return *this;
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    // The library closes a connection only once all its statements are finalised.
    for (const auto& kept : m_kept)
        sqlite3_finalize(kept->statement);
    m_kept.clear();
    // Closing discards a transaction that is still open.
    sqlite3_close(m_handle);
}

Result<void> Connection::execute_batch(std::string_view sql)
{
    // sqlite3_exec needs a terminating zero, which a string_view does not promise. It stops at the
    // first failing statement; what earlier ones did stands unless a surrounding transaction is
    // rolled back.
    std::string text(sql);
    int rc = sqlite3_exec(m_handle, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return std::unexpected(last_error(rc));
    return {};
}

std::int64_t Connection::last_insert_rowid() const
{
    return sqlite3_last_insert_rowid(m_handle);
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_handle);
}

bool Connection::in_transaction() const
{
    // SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, including a
    // rollback it makes itself after some errors.
    return sqlite3_get_autocommit(m_handle) == 0;
}

// Must be called before another SQLite call on this connection, which could replace the stored
// code and message. The given code is used only when the handle itself records no error.
AppError Connection::last_error(int result_code) const
{
    int code = sqlite3_extended_errcode(m_handle);
    if (code == SQLITE_OK)
        code = result_code;
    return AppError::database(code, sqlite3_errmsg(m_handle));
}

bool Row::is_null(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

void Row::fail_type(int column, std::string_view expected)
{
    // The first failure is kept, since later ones in the same row may only follow from it.
    if (m_error)
        return;
    const char* name = sqlite3_column_name(m_statement, column);
    m_error = AppError::database("Invalid column type "
        + std::string(type_name(sqlite3_column_type(m_statement, column))) + " at index " + std::to_string(column)
        + " (" + (name ? name : "?") + "), expected " + std::string(expected));
}

std::int64_t Row::read_int64(int column)
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_INTEGER) {
        fail_type(column, "Integer");
        return 0;
    }
    return sqlite3_column_int64(m_statement, column);
}

std::int32_t Row::read_int32(int column)
{
    std::int64_t value = read_int64(column);
    // After a type mismatch read_int64 has answered 0, which passes this check, so the mismatch
    // stays the recorded error.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        if (!m_error)
            m_error = AppError::database(
                "Integer " + std::to_string(value) + " out of range at index " + std::to_string(column));
        return 0;
    }
    return static_cast<std::int32_t>(value);
}

double Row::read_double(int column)
{
    int type = sqlite3_column_type(m_statement, column);
    // Integers are accepted too, because a whole number may be stored as one; 3 reads as 3.0.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
        fail_type(column, "Real");
        return 0;
    }
    return sqlite3_column_double(m_statement, column);
}

std::string Row::read_text(int column)
{
    std::string text;
    assign_text(column, text);
    return text;
}

// Fills a string the caller already has, so its buffer can be reused from row to row. On a
// mismatch it is emptied, so no text from an earlier row remains.
void Row::assign_text(int column, std::string& target)
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT) {
        fail_type(column, "Text");
        target.clear();
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // The length comes from SQLite rather than from a terminator, so text with embedded zero bytes
    // is kept whole. It is asked for after the text call, which settles the encoding that is
    // counted.
    target.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

void Row::assign_optional_text(int column, std::optional<std::string>& target)
{
    int type = sqlite3_column_type(m_statement, column);
    if (type == SQLITE_NULL) {
        target.reset();
        return;
    }
    // A string already present is kept so that its buffer is reused. NULL empties the optional,
    // while a wrong type leaves an empty string in it and records the error.
    if (!target)
        target.emplace();
    if (type != SQLITE_TEXT) {
        fail_type(column, "Text");
        target->clear();
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    target->assign(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::optional<std::int64_t> Row::read_optional_int64(int column)
{
    int type = sqlite3_column_type(m_statement, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_INTEGER) {
        fail_type(column, "Integer");
        // A wrong type answers 0, not nullopt, so it is not mistaken for NULL; the recorded error
        // tells it from a real 0.
        return 0;
    }
    return sqlite3_column_int64(m_statement, column);
}

Result<Statement> Statement::prepare(Connection& connection, std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(connection.last_error(rc));
    }
    return Statement(connection, statement);
}

// Looks for a statement with exactly the same SQL text, so a difference in spacing alone makes
// another entry. Entries stay until the connection closes, which suits a limited set of fixed
// texts.
Result<Statement> Statement::prepare_kept(Connection& connection, std::string_view sql)
{
    for (const auto& kept : connection.m_kept) {
        if (kept->sql == sql) {
            // The same SQL is already in use further up, perhaps halfway through its rows. A
            // separate statement is prepared, which its owner finalises, so that neither disturbs
            // the other.
            if (kept->lent)
                return prepare(connection, sql);
            kept->lent = true;
            return Statement(connection, kept->statement, kept.get());
        }
    }
    auto prepared = TRY(prepare(connection, sql));
    // The entry lives behind a unique_ptr, so the pointer held by the borrower stays valid when
    // the list grows.
    auto& kept = connection.m_kept.emplace_back(std::make_unique<Connection::KeptStatement>(
        Connection::KeptStatement { .sql = std::string(sql), .statement = prepared.m_statement, .lent = true }));
    // Ownership has passed to the connection; without this the local object's destructor would
    // finalise the statement just stored.
    prepared.m_statement = nullptr;
    return Statement(connection, kept->statement, kept.get());
}

Statement::~Statement()
{
    if (!m_kept) {
        sqlite3_finalize(m_statement);
        return;
    }
    // A borrowed statement goes back reset and without bindings, so it holds no read open and the
    // next borrower starts clean.
    reset();
    m_kept->lent = false;
}

Result<bool> Statement::step()
{
    int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::unexpected(m_connection->last_error(rc));
}

void Statement::reset()
{
    // The result of sqlite3_reset repeats the last step's error, which that step already reported.
    sqlite3_reset(m_statement);
    // Resetting alone keeps the bound values; clearing makes every parameter NULL again.
    sqlite3_clear_bindings(m_statement);
}

Result<void> Statement::bind_rows(int index, const QueuedRows& rows)
{
    int rc = bind_queued_rows(m_statement, index, rows);
    if (rc != SQLITE_OK)
        return std::unexpected(m_connection->last_error(rc));
    return {};
}

Result<void> Statement::write_rows(const QueuedRows& rows)
{
    // The inner function catches an early return from either TRY, so the reset below runs on
    // failure too. The error is already built by then, before the reset can change the
    // connection's state. The rows must be parameter 1.
    auto written = [&]() -> Result<void> {
        TRY(bind_rows(1, rows));
        TRY(step());
        return {};
    }();
    reset();
    return written;
}

Result<void> Statement::check_parameter_count(int given)
{
    // SQLite answers the highest parameter index, not how many appear: a lone "?5" needs five.
    int expected = sqlite3_bind_parameter_count(m_statement);
    if (given == expected)
        return {};
    return std::unexpected(AppError::database(SQLITE_RANGE,
        "Wrong number of parameters passed to query. Got " + std::to_string(given) + ", needed "
            + std::to_string(expected)));
}

// Returns from the enclosing function on success as well as failure, so it has to be the last
// statement there.
#define TNV_CHECK_BIND(call)                                                                                           \
    do {                                                                                                               \
        int rc = (call);                                                                                               \
        if (rc != SQLITE_OK)                                                                                           \
            return std::unexpected(m_connection->last_error(rc));                                                      \
        return {};                                                                                                     \
    } while (0)

Result<void> Statement::bind_null(int index)
{
    TNV_CHECK_BIND(sqlite3_bind_null(m_statement, index));
}

Result<void> Statement::bind_int64(int index, std::int64_t value)
{
    TNV_CHECK_BIND(sqlite3_bind_int64(m_statement, index, value));
}

Result<void> Statement::bind_double(int index, double value)
{
    TNV_CHECK_BIND(sqlite3_bind_double(m_statement, index, value));
}

Result<void> Statement::bind_text(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may go away
    // before the statement is stepped.
    TNV_CHECK_BIND(sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

}
