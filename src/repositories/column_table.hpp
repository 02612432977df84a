#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/format.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"

// A repository's stored columns, listed once. Each column names the member of the row record a read fills and
// where a write takes its value from; the SELECT list, the INSERT, the UPDATE, their bindings and the row mapping
// all come from that one table, so a new column is one line in it.
//
//     constexpr auto COLUMNS = std::make_tuple(column_table::read_only("id", &Goal::id),
//         column_table::inserted("person_id", &NewGoal::person_id), column_table::entered("name", &GoalEntry::name));
//
// The table lists the columns in the order a read maps them; a query selects `select_list(COLUMNS, table)` and
// maps its rows with `map_row<Goal>(COLUMNS, row)`.
namespace column_table {

// Which inserts store a column: every insert, only an insert given further values beside its record (the bank's
// details of an imported ledger row), or none (the row id, values the schema's defaults give).
enum class Written { ByEveryInsert, WithFurtherValues, Never };

// One stored column: its name, the member of the row record a read fills (an insert takes its value from the
// same member), the member of the change record an update writes it from (nullptr when an update keeps it), and
// for a column written from further values, the function that picks its value out of them.
template <Written W, class T, class Owner, class Change = std::nullptr_t, class Further = std::nullptr_t>
struct Column {
    static constexpr Written written = W;
    using Value = T;
    std::string_view name;
    T Owner::*member;
    Change change;
    Further further;
    // What a read takes for a NULL of the column (none: NULL as stored), for a column a migration added without
    // NOT NULL, whose older rows may hold none.
    std::string_view null_reads_as {};

    constexpr Column reading_null_as(std::string_view value) const
    {
        Column column = *this;
        column.null_reads_as = value;
        return column;
    }
};

// Read, never written by this repository: the row id, and what the schema's defaults or other statements set.
template <class T, class Owner> constexpr auto read_only(std::string_view name, T Owner::*member)
{
    return Column<Written::Never, T, Owner> { .name = name, .member = member, .change = nullptr, .further = nullptr };
}

// Written by every insert and kept by an update.
template <class T, class Owner> constexpr auto inserted(std::string_view name, T Owner::*member)
{
    return Column<Written::ByEveryInsert, T, Owner> {
        .name = name, .member = member, .change = nullptr, .further = nullptr
    };
}

// Written by every insert and by an update, which takes it from a member of its change record.
template <class T, class Owner, class Change>
constexpr auto changed(std::string_view name, T Owner::*member, T Change::*change)
{
    return Column<Written::ByEveryInsert, T, Owner, T Change::*> {
        .name = name, .member = member, .change = change, .further = nullptr
    };
}

// Left to the schema's default by an insert, and written by an update from a member of its change record (a flag
// a new row starts with).
template <class T, class Owner, class Change>
constexpr auto updated(std::string_view name, T Owner::*member, T Change::*change)
{
    return Column<Written::Never, T, Owner, T Change::*> {
        .name = name, .member = member, .change = change, .further = nullptr
    };
}

// A value of the entry, which both a new row and a change carry: an update writes it from the same member.
template <class T, class Entry> constexpr auto entered(std::string_view name, T Entry::*member)
{
    return changed(name, member, member);
}

// One entered column per field of a piece of the entry's description, each stored under the name its field is
// written as: a field added to the piece is a column of the table without a line here.
template <class Fields> constexpr auto entered_columns(const Fields& fields)
{
    return std::apply(
        [](const auto&... field) { return std::make_tuple(entered(field.name, field.member)...); }, fields);
}

// The same over every field of the entry's description.
template <record::Described Entry> constexpr auto entry_columns()
{
    return entered_columns(record::Description<Entry>::fields);
}

// Written only by an insert given further values beside its record, from those values.
template <class T, class Owner, class Values>
constexpr auto from_further(std::string_view name, T Owner::*member, const T& (*value)(const Values&))
{
    return Column<Written::WithFurtherValues, T, Owner, std::nullptr_t, const T& (*)(const Values&)> {
        .name = name, .member = member, .change = nullptr, .further = value
    };
}

template <class Column> constexpr bool is_changed_by_update()
{
    return !std::same_as<decltype(Column::change), std::nullptr_t>;
}

template <class Columns, class Visit> constexpr void for_each_column(const Columns& columns, Visit&& visit)
{
    std::apply([&](const auto&... column) { (visit(column), ...); }, columns);
}

template <class Columns> constexpr int column_count = static_cast<int>(std::tuple_size_v<Columns>);

// "t.a, t.b, …": every column, named through the table or its alias in a query.
template <class Columns> std::string select_list(const Columns& columns, std::string_view table)
{
    std::string list;
    for_each_column(columns, [&](const auto& column) {
        list += (list.empty() ? "" : ", ");
        if (column.null_reads_as.empty())
            list += text::format("{}.{}", table, column.name);
        else
            list += text::format("COALESCE({}.{}, {})", table, column.name, column.null_reads_as);
    });
    return list;
}

// "SELECT <every column> FROM table …", the rest of the query (its WHERE and ORDER BY clauses) after the table.
template <class Columns>
std::string select_statement(const Columns& columns, std::string_view table, std::string_view rest)
{
    return "SELECT " + select_list(columns, table) + text::format(" FROM {} ", table) + std::string(rest);
}

// Whether an insert writes further values beside its record.
enum class Further { Without, With };

namespace detail {

// The names of the columns an insert writes, comma-separated, and how many they are.
template <class Columns> std::pair<std::string, int> inserted_names(const Columns& columns, Further further)
{
    std::string names;
    int count = 0;
    for_each_column(columns, [&](const auto& column) {
        using Column = std::remove_cvref_t<decltype(column)>;
        if (Column::written == Written::Never
            || (Column::written == Written::WithFurtherValues && further == Further::Without))
            return;
        names += (count++ == 0 ? "" : ", ");
        names += column.name;
    });
    return { std::move(names), count };
}

}

// "INSERT INTO table (…) VALUES (?1, …)" with the columns an insert writes.
template <class Columns>
std::string insert_statement(const Columns& columns, std::string_view table, Further further = Further::Without)
{
    auto [names, count] = detail::inserted_names(columns, further);
    return text::format("INSERT INTO {} (", table) + names + ") VALUES (" + db::placeholders(1, count) + ")";
}

// The same insert of many rows held in memory, in the order they were queued: "INSERT INTO table (…) SELECT v0,
// v1, … FROM queued_rows(?1) ORDER BY rowid" (db::QueuedRows).
template <class Columns>
std::string queued_insert_statement(const Columns& columns, std::string_view table, Further further = Further::Without)
{
    auto [names, count] = detail::inserted_names(columns, further);
    std::string sql = text::format("INSERT INTO {} (", table) + names + ") SELECT ";
    for (int column = 0; column < count; ++column)
        sql += (column == 0 ? "v" : ", v") + std::to_string(column);
    return sql + " FROM queued_rows(?1) ORDER BY rowid";
}

// "UPDATE table SET a=?1, b=?2, … WHERE id=?N" over the columns an update writes, the row's id bound last; a
// condition given here is added to the WHERE clause (" AND deleted_at IS NULL").
template <class Columns>
std::string update_statement(const Columns& columns, std::string_view table, std::string_view condition = {})
{
    std::string sql = text::format("UPDATE {} SET ", table);
    int index = 0;
    for_each_column(columns, [&](const auto& column) {
        if constexpr (is_changed_by_update<std::remove_cvref_t<decltype(column)>>()) {
            sql += (index == 0 ? "" : ", ");
            sql += text::format("{}=?{}", column.name, ++index);
        }
    });
    return sql + text::format(" WHERE id=?{}", index + 1) + std::string(condition);
}

// Fills a record in place from the first columns of a query that selects the table's `select_list`, so that a
// list's rows can be read straight into the list, or one record read again for every row of a long query.
template <class Row, class Columns> void read_row(const Columns& columns, db::Row& row, Row& record)
{
    int index = 0;
    for_each_column(columns, [&](const auto& column) { row.get_into(index++, record.*column.member); });
}

// Steps a bound statement to its end, reading every row into the same record with `read(row, record)` and handing
// the record to `visit`, for results too long to hold at once: the record's texts keep their memory from row to
// row. A failed read or visit ends the walk with its error.
template <class Record, class Read, class Visit>
[[nodiscard]] Result<void> visit_in_place(db::Statement& statement, Read&& read, Visit&& visit)
{
    Record record {};
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        read(row, record);
        if (row.error())
            return std::unexpected(*row.error());
        TRY(visit(std::as_const(record)));
    }
    return {};
}

// A row read as `read_row` reads it.
template <class Row, class Columns> Row map_row(const Columns& columns, db::Row& row)
{
    Row record {};
    read_row(columns, row, record);
    return record;
}

namespace detail {

template <class Column, class Record> auto inserted_value(const Column& column, const Record& record)
{
    if constexpr (Column::written == Written::ByEveryInsert)
        return std::tie(record.*column.member);
    else
        return std::tuple<> {};
}

template <class Column, class Record, class Values>
auto further_value(const Column& column, const Record& record, const Values& values)
{
    if constexpr (Column::written == Written::WithFurtherValues)
        return std::tie(column.further(values));
    else
        return inserted_value(column, record);
}

template <class Column, class Change> auto changed_value(const Column& column, const Change& change)
{
    if constexpr (is_changed_by_update<Column>())
        return std::tie(change.*column.change);
    else
        return std::tuple<> {};
}

}

// The values an insert binds, in column order.
template <class Columns, class Record> auto inserted_values(const Columns& columns, const Record& record)
{
    return std::apply(
        [&](const auto&... column) { return std::tuple_cat(detail::inserted_value(column, record)...); }, columns);
}

// The values an insert with further values binds, in column order.
template <class Columns, class Record, class Values>
auto inserted_values(const Columns& columns, const Record& record, const Values& values)
{
    return std::apply(
        [&](const auto&... column) { return std::tuple_cat(detail::further_value(column, record, values)...); },
        columns);
}

// The values an update binds, in column order, then the row's id.
template <class Columns, class Change>
auto changed_values(const Columns& columns, const Change& change, const std::int64_t& id)
{
    return std::apply(
        [&](const auto&... column) { return std::tuple_cat(detail::changed_value(column, change)..., std::tie(id)); },
        columns);
}

template <class... Values>
[[nodiscard]] Result<std::int64_t> execute_with(
    db::Connection& connection, std::string_view sql, const std::tuple<Values...>& values)
{
    return std::apply([&](const auto&... value) { return db::execute(connection, sql, value...); }, values);
}

// A stored table: its name and its columns, and what an update adds to its WHERE clause (" AND deleted_at IS
// NULL" where an archived row keeps what it had). A repository declares it once, as a constant, and hands it to
// `insert_row` and `update_row`, which build their statements from it on first use.
//
//     constexpr column_table::Table GOALS { .name = "savings_goals", .columns = COLUMNS };
template <class Columns> struct Table {
    std::string_view name;
    Columns columns;
    std::string_view update_condition {};
};

// Inserts one row with the values of the record the table's columns name and answers the row's id.
template <const auto& T, class Record>
[[nodiscard]] Result<std::int64_t> insert_row(db::Connection& connection, const Record& record)
{
    static const std::string sql = insert_statement(T.columns, T.name);
    TRY(execute_with(connection, sql, inserted_values(T.columns, record)));
    return connection.last_insert_rowid();
}

// Reads the row with the id, whatever the table's update condition says of it; none when no row has the id.
template <const auto& T, class Row>
[[nodiscard]] Result<std::optional<Row>> find_row(db::Connection& connection, std::int64_t id)
{
    static const std::string sql = select_statement(T.columns, T.name, "WHERE id = ?1");
    return db::query_optional(
        connection, sql, [](db::Row& row) { return map_row<Row>(T.columns, row); }, id);
}

// Writes the change into the row with the id; answers the number of rows changed (0 for an unknown id, or a row
// the table's update condition leaves out).
template <const auto& T, class Change>
[[nodiscard]] Result<std::int64_t> update_row(db::Connection& connection, std::int64_t id, const Change& change)
{
    static const std::string sql = update_statement(T.columns, T.name, T.update_condition);
    return execute_with(connection, sql, changed_values(T.columns, change, id));
}

}
