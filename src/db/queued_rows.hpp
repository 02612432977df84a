#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

// Rows held in memory that one statement reads as a table, `queued_rows(?N)` with the columns v0, v1, … in the
// order the rows were added, so that one INSERT … SELECT writes them all: a statement per row opens the table and
// each of its indexes again for every row. The rows are bound to the statement's parameter with
// `Statement::bind_rows`. A text is viewed, not copied: it must last, unmoved, until the statement is reset.
class QueuedRows {
public:
    static constexpr int MOST_COLUMNS = 32;

    explicit QueuedRows(int columns)
        : m_columns(columns)
    {
    }

    // Appends one row: its values in column order, one for each column.
    template <class... Values> void add(const Values&... values)
    {
        static_assert(sizeof...(Values) <= MOST_COLUMNS);
        (push(values), ...);
    }

    int columns() const { return m_columns; }
    std::size_t size() const { return m_values.size() / static_cast<std::size_t>(m_columns); }
    void reserve(std::size_t rows) { m_values.reserve(rows * static_cast<std::size_t>(m_columns)); }
    void clear() { m_values.clear(); }

    using Value = std::variant<std::nullptr_t, std::int64_t, std::string_view>;
    const Value& at(std::size_t row, int column) const
    {
        return m_values[row * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(column)];
    }

private:
    template <class T> void push(const T& value)
    {
        if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>)
            m_values.emplace_back(nullptr);
        else if constexpr (requires {
                               value.has_value();
                               *value;
                           }) {
            if (value)
                push(*value);
            else
                m_values.emplace_back(nullptr);
        } else if constexpr (std::is_same_v<T, bool>)
            m_values.emplace_back(std::int64_t { value ? 1 : 0 });
        else if constexpr (std::is_integral_v<T>)
            m_values.emplace_back(static_cast<std::int64_t>(value));
        else
            m_values.emplace_back(std::string_view(value));
    }

    int m_columns;
    std::vector<Value> m_values;
};

// Makes `queued_rows` known to the connection; an SQLite result code.
int register_queued_rows(sqlite3* handle);
// Binds the rows to the statement's parameter; an SQLite result code.
int bind_queued_rows(sqlite3_stmt* statement, int index, const QueuedRows& rows);

}
