#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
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
        constexpr std::size_t count = sizeof...(Values);
        if (m_slots.size() - m_used < count)
            grow(count);
        // The row is written straight into the room made for it, its values one after the other.
        Slot* slot = m_slots.data() + m_used;
        (put(*slot++, values), ...);
        m_used += count;
        ++m_rows;
    }

    int columns() const { return m_columns; }
    std::size_t size() const { return m_rows; }
    void reserve(std::size_t rows)
    {
        std::size_t wanted = rows * static_cast<std::size_t>(m_columns);
        if (wanted > m_slots.size())
            m_slots.resize(wanted);
    }
    // Forgets the rows; the room they took is kept for the next ones.
    void clear()
    {
        m_used = 0;
        m_rows = 0;
    }

    // One value as held: a text's start and length, or a number, or nothing (NULL). The two largest sizes tell a
    // number and a NULL: no text is that long (a string_view holds at most a quarter of them).
    struct Slot {
        static constexpr std::size_t NUMBER = static_cast<std::size_t>(-1);
        static constexpr std::size_t NOTHING = static_cast<std::size_t>(-2);

        union {
            const char* text;
            std::int64_t number;
        };
        // The text's length, or NUMBER, or NOTHING.
        std::size_t size;
    };
    static_assert(std::string_view().max_size() < Slot::NOTHING);

    // The values of the row, `columns()` of them in column order.
    const Slot* row_values(std::size_t row) const { return m_slots.data() + row * static_cast<std::size_t>(m_columns); }

private:
    template <class T> static void put(Slot& slot, const T& value)
    {
        if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>)
            slot.size = Slot::NOTHING;
        else if constexpr (requires {
                               value.has_value();
                               *value;
                           }) {
            if (value)
                put(slot, *value);
            else
                slot.size = Slot::NOTHING;
        } else if constexpr (std::is_same_v<T, bool>) {
            slot.number = value ? 1 : 0;
            slot.size = Slot::NUMBER;
        } else if constexpr (std::is_integral_v<T>) {
            slot.number = static_cast<std::int64_t>(value);
            slot.size = Slot::NUMBER;
        } else {
            std::string_view text(value);
            slot.text = text.data();
            slot.size = text.size();
        }
    }

    // Makes room for at least `count` more values: the room doubles, so that a long queue grows only a few times.
    void grow(std::size_t count) { m_slots.resize(std::max(m_used + count, m_slots.size() * 2)); }

    int m_columns;
    // The room for the values; the first `m_used` hold the rows' values, row after row.
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    std::size_t m_rows = 0;
};

// Makes `queued_rows` known to the connection; an SQLite result code.
int register_queued_rows(sqlite3* handle);
// Binds the rows to the statement's parameter; an SQLite result code.
int bind_queued_rows(sqlite3_stmt* statement, int index, const QueuedRows& rows);

}
