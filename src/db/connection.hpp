#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class QueuedRows;

// `ReadOnlyUntrusted` is for a file from outside (a snapshot or a vault copy to check): read-only, with the
// library's defensive mode on and no function or virtual table of the file's own schema trusted to run.
// `ReadWrite` opens a file that must exist already and never makes one.
enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly, ReadOnlyUntrusted };

// The one SQLite connection of the process (or a short-lived second one for peeking and checking).
class Connection {
public:
    // Errors are SQLite's own texts; the caller adds its context. Every connection gets a 5000 ms busy timeout.
    [[nodiscard]] static std::expected<Connection, std::string> open(const std::filesystem::path& path, OpenMode mode);

    Connection(Connection&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
        , m_kept(std::exchange(other.m_kept, {}))
    {
    }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a script of several statements; rows that statements return are ignored.
    [[nodiscard]] Result<void> execute_batch(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    // True while a transaction is open on the connection.
    bool in_transaction() const;

    // The library's error for a failed call, with its extended code and current message.
    AppError last_error(int result_code) const;

    sqlite3* handle() const { return m_handle; }

private:
    friend class Statement;

    // A statement prepared once and kept until the connection closes (Statement::prepare_kept).
    struct KeptStatement {
        std::string sql;
        sqlite3_stmt* statement;
        bool lent;
    };

    explicit Connection(sqlite3* handle)
        : m_handle(handle)
    {
    }

    void close();

    sqlite3* m_handle { nullptr };
    std::vector<std::unique_ptr<KeptStatement>> m_kept;
};

// Ids bound to consecutive numbered parameters, one each, for an IN list whose placeholders come from
// `placeholders`. Only the number of values shapes the SQL text, never the values themselves.
struct IdList {
    std::span<const std::int64_t> ids;
};

// "?first, ?first+1, …" with `count` parameters.
std::string placeholders(int first, std::size_t count);

template <class T> struct is_optional : std::false_type {
};
template <class T> struct is_optional<std::optional<T>> : std::true_type {
};

// One result row of a stepping statement. Reads check the stored type; the first failed read is remembered
// and reported by the query helpers, so row mappers can stay plain designated initialisers.
class Row {
public:
    explicit Row(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }

    template <class T> T get(int column)
    {
        if constexpr (is_optional<T>::value) {
            if (is_null(column))
                return std::nullopt;
            return get<typename T::value_type>(column);
        } else if constexpr (std::same_as<T, bool>) {
            return read_int64(column) != 0;
        } else if constexpr (std::same_as<T, std::int32_t>) {
            return read_int32(column);
        } else if constexpr (std::same_as<T, std::int64_t>) {
            return read_int64(column);
        } else if constexpr (std::same_as<T, double>) {
            return read_double(column);
        } else {
            static_assert(std::same_as<T, std::string>, "unsupported column type");
            return read_text(column);
        }
    }

    // The same read into a value that holds one already: a text keeps its memory for the next row's, so that a
    // record read again for every row of a long query allocates nothing once it has seen the longest texts.
    template <class T> void get_into(int column, T& target)
    {
        if constexpr (std::same_as<T, std::string>) {
            assign_text(column, target);
        } else if constexpr (std::same_as<T, std::optional<std::string>>) {
            assign_optional_text(column, target);
        } else if constexpr (std::same_as<T, std::optional<std::int64_t>>) {
            target = read_optional_int64(column);
        } else {
            target = get<T>(column);
        }
    }

    bool is_null(int column) const;
    const std::optional<AppError>& error() const { return m_error; }

private:
    std::int64_t read_int64(int column);
    std::int32_t read_int32(int column);
    double read_double(int column);
    std::string read_text(int column);
    void assign_text(int column, std::string& target);
    // The same as the reads of an optional above, asking for the column's type once.
    void assign_optional_text(int column, std::optional<std::string>& target);
    std::optional<std::int64_t> read_optional_int64(int column);
    void fail_type(int column, std::string_view expected);

    sqlite3_stmt* m_statement;
    std::optional<AppError> m_error;
};

// A prepared statement, finalised when it goes out of scope.
class Statement {
public:
    [[nodiscard]] static Result<Statement> prepare(Connection& connection, std::string_view sql);
    // The same, for a read that runs often enough that preparing it shows in its time: the connection prepares
    // the text once and keeps the statement until it closes; it is reset, its bindings cleared, when this
    // Statement goes out of scope. While one use of a text is open, another use of it gets a statement of its own.
    [[nodiscard]] static Result<Statement> prepare_kept(Connection& connection, std::string_view sql);

    Statement(Statement&& other) noexcept
        : m_connection(other.m_connection)
        , m_statement(std::exchange(other.m_statement, nullptr))
        , m_kept(std::exchange(other.m_kept, nullptr))
    {
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Binds ?1 … ?N from the arguments in order; their count must match the statement's parameters.
    template <class... Args> [[nodiscard]] Result<void> bind(const Args&... args)
    {
        TRY(check_parameter_count((0 + ... + parameter_width(args))));
        int index = 0;
        Result<void> result;
        ((result ? (result = bind_one(++index, args), 0) : 0), ...);
        return result;
    }
    // Binds rows held in memory to the parameter, for a statement that reads them as `queued_rows(?N)`; they must
    // last until the statement is reset.
    [[nodiscard]] Result<void> bind_rows(int index, const QueuedRows& rows);
    // Runs a statement that writes the rows bound to its one parameter, `queued_rows(?1)`, to its end, and resets
    // it, so that the rows may be let go of.
    [[nodiscard]] Result<void> write_rows(const QueuedRows& rows);

    // Advances to the next row: true when a row is ready, false when the statement is done.
    [[nodiscard]] Result<bool> step();
    // Makes the statement ready to be bound and stepped again, for loops that run one statement many times.
    void reset();
    Row row() { return Row(m_statement); }

private:
    Statement(Connection& connection, sqlite3_stmt* statement, Connection::KeptStatement* kept = nullptr)
        : m_connection(&connection)
        , m_statement(statement)
        , m_kept(kept)
    {
    }

    template <class T> static int parameter_width(const T& value)
    {
        if constexpr (std::same_as<T, IdList>)
            return static_cast<int>(value.ids.size());
        else
            return 1;
    }

    template <class T> Result<void> bind_one(int& index, const T& value)
    {
        if constexpr (std::same_as<T, IdList>) {
            // The first id takes the index the caller advanced to; the others follow it.
            for (std::size_t i = 0; i < value.ids.size(); ++i) {
                TRY(bind_int64(i == 0 ? index : ++index, value.ids[i]));
            }
            if (value.ids.empty())
                --index;
            return {};
        } else if constexpr (is_optional<T>::value) {
            if (!value)
                return bind_null(index);
            return bind_one(index, *value);
        } else if constexpr (std::same_as<T, std::nullopt_t> || std::same_as<T, std::nullptr_t>) {
            return bind_null(index);
        } else if constexpr (std::same_as<T, bool>) {
            return bind_int64(index, value ? 1 : 0);
        } else if constexpr (std::integral<T>) {
            return bind_int64(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::floating_point<T>) {
            return bind_double(index, static_cast<double>(value));
        } else {
            return bind_text(index, std::string_view(value));
        }
    }

    Result<void> check_parameter_count(int given);
    Result<void> bind_null(int index);
    Result<void> bind_int64(int index, std::int64_t value);
    Result<void> bind_double(int index, double value);
    Result<void> bind_text(int index, std::string_view value);

    Connection* m_connection;
    sqlite3_stmt* m_statement;
    // The connection's entry when the statement is a kept one, handed back instead of finalised.
    Connection::KeptStatement* m_kept;
};

// Runs a statement that returns no rows; answers the number of rows it changed.
template <class... Args>
[[nodiscard]] Result<std::int64_t> execute(Connection& connection, std::string_view sql, const Args&... args)
{
    auto statement = TRY(Statement::prepare(connection, sql));
    TRY(statement.bind(args...));
    while (TRY(statement.step())) { }
    return connection.changes();
}

template <class Mapper> using MappedRow = std::invoke_result_t<Mapper, Row&>;

// Maps each row of a prepared statement (a kept one, say) and hands it to `visit` as it is read, for results too
// large to hold at once. A failed visit ends the query with the visit's error.
template <class Mapper, class Visit, class... Args>
[[nodiscard]] Result<void> query_each(Statement& statement, Mapper&& map, Visit&& visit, const Args&... args)
{
    TRY(statement.bind(args...));
    while (TRY(statement.step())) {
        Row row = statement.row();
        auto mapped = map(row);
        if (row.error())
            return std::unexpected(*row.error());
        TRY(visit(std::as_const(mapped)));
    }
    return {};
}

// The same for the text of a query, prepared for this one use.
template <class Mapper, class Visit, class... Args>
[[nodiscard]] Result<void> query_each(
    Connection& connection, std::string_view sql, Mapper&& map, Visit&& visit, const Args&... args)
{
    auto statement = TRY(Statement::prepare(connection, sql));
    return query_each(statement, std::forward<Mapper>(map), std::forward<Visit>(visit), args...);
}

// Every row of a prepared statement (a kept one, say), mapped in order.
template <class Mapper, class... Args>
[[nodiscard]] Result<std::vector<MappedRow<Mapper>>> query_all(Statement& statement, Mapper&& map, const Args&... args)
{
    TRY(statement.bind(args...));
    std::vector<MappedRow<Mapper>> rows;
    while (TRY(statement.step())) {
        Row row = statement.row();
        rows.push_back(map(row));
        if (row.error())
            return std::unexpected(*row.error());
    }
    return rows;
}

// Every row of a query, mapped in order.
template <class Mapper, class... Args>
[[nodiscard]] Result<std::vector<MappedRow<Mapper>>> query_all(
    Connection& connection, std::string_view sql, Mapper&& map, const Args&... args)
{
    auto statement = TRY(Statement::prepare(connection, sql));
    return query_all(statement, std::forward<Mapper>(map), args...);
}

// The first row of a query, or none.
template <class Mapper, class... Args>
[[nodiscard]] Result<std::optional<MappedRow<Mapper>>> query_optional(
    Connection& connection, std::string_view sql, Mapper&& map, const Args&... args)
{
    auto statement = TRY(Statement::prepare(connection, sql));
    TRY(statement.bind(args...));
    if (!TRY(statement.step()))
        return std::nullopt;
    Row row = statement.row();
    auto value = map(row);
    if (row.error())
        return std::unexpected(*row.error());
    return value;
}

// The first row of a query; no row is the library's "no rows" error.
template <class Mapper, class... Args>
[[nodiscard]] Result<MappedRow<Mapper>> query_one(
    Connection& connection, std::string_view sql, Mapper&& map, const Args&... args)
{
    auto row = TRY(query_optional(connection, sql, std::forward<Mapper>(map), args...));
    if (!row)
        return std::unexpected(AppError::no_rows());
    return std::move(*row);
}

// A single value of the first row, column 0.
template <class T, class... Args>
[[nodiscard]] Result<T> query_value(Connection& connection, std::string_view sql, const Args&... args)
{
    return query_one(
        connection, sql, [](Row& row) { return row.get<T>(0); }, args...);
}

// Succeeds when the prepared statement yields a row for the parameters; without one it is the "no rows" error,
// which callers read as "does not exist". The row's columns are not read.
template <class... Args> [[nodiscard]] Result<void> query_row_exists(Statement& statement, const Args&... args)
{
    TRY(statement.bind(args...));
    if (!TRY(statement.step()))
        return std::unexpected(AppError::no_rows());
    return {};
}

}
