#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"

// The shape of a database's schema as the library reports it: every object of the catalogue with its definition,
// and for each table its columns, foreign keys and indexes. The library rewrites the stored CREATE texts on ALTER
// TABLE, and not always alike across versions, so a definition is compared in a form that keeps every word and
// literal but not white space, letter case or identifier quotes (see `definition`).
namespace db {

struct SchemaObject {
    std::string type; // "table", "index", "view" or "trigger"
    std::string name;
    std::string table;
    // The object's whole definition as the library keeps it (none for the indexes of keys and unique columns), in
    // its comparable form: a table's CHECK constraints and collations appear only here.
    std::optional<std::string> definition;
    auto operator<=>(const SchemaObject&) const = default;
};

struct ColumnShape {
    std::string name;
    std::string type;
    bool not_null;
    std::optional<std::string> default_value;
    std::int64_t primary_key_position;
    std::int64_t hidden;
    auto operator<=>(const ColumnShape&) const = default;
};

struct ForeignKeyShape {
    std::int64_t id;
    std::int64_t sequence;
    std::string table;
    std::string from;
    std::optional<std::string> to;
    std::string on_update;
    std::string on_delete;
    std::string match;
    auto operator<=>(const ForeignKeyShape&) const = default;
};

struct IndexColumnShape {
    std::int64_t column_id;
    std::optional<std::string> name;
    bool descending;
    std::optional<std::string> collation;
    bool key;
    auto operator<=>(const IndexColumnShape&) const = default;
};

struct IndexShape {
    std::string name;
    bool unique;
    std::string origin;
    bool partial;
    std::vector<IndexColumnShape> columns;
    auto operator<=>(const IndexShape&) const = default;
};

struct TableShape {
    std::string name;
    std::string kind; // "table", "virtual", ...
    bool without_rowid;
    bool strict;
    std::vector<ColumnShape> columns;
    std::vector<ForeignKeyShape> foreign_keys;
    std::vector<IndexShape> indexes; // by name
    auto operator<=>(const TableShape&) const = default;
};

struct SchemaShape {
    std::vector<SchemaObject> objects; // by type, then name
    std::vector<TableShape> tables; // by name
    bool operator==(const SchemaShape&) const = default;
};

// Reads the shape of the connection's main database. Reads only; fails when the library cannot describe an
// object (a virtual table of an unknown module, for instance).
[[nodiscard]] Result<SchemaShape> read_schema_shape(Connection& connection);

}
