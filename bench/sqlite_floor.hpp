#pragma once

#include <cstdint>

#include <sqlite3.h>

namespace bench {

// Takes every column of the row a floor's statement stands on as SQLite stores it, nothing mapped or written, and
// answers a sum of what was read, for the benchmark to keep.
inline std::int64_t sum_of_columns(sqlite3_stmt* statement)
{
    std::int64_t checksum = 0;
    int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            checksum += sqlite3_column_int64(statement, column);
            break;
        case SQLITE_TEXT:
            checksum += *sqlite3_column_text(statement, column) + sqlite3_column_bytes(statement, column);
            break;
        default:
            break;
        }
    }
    return checksum;
}

}
