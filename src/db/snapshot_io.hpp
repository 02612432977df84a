#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "db/connection.hpp"

// Whole-database copies: between two open connections, for restoring a snapshot into the live database, and from a
// connection into a new file, for snapshots.
namespace db {

// How long a copy keeps retrying while the source or the destination stays busy or locked before it gives up.
inline constexpr std::chrono::milliseconds COPY_BUSY_LIMIT { 10'000 };

// Copies the main database of `source` over the main database of `destination` with the library's online backup,
// 64 pages per step, one step after the other. A step that finds either side busy or locked is retried after a
// 5 ms pause, until such retries have taken `busy_limit` in total; then the copy is abandoned with a
// database error. Until the last step succeeds the destination's write is not committed, so an abandoned or failed
// copy leaves the destination exactly as it was.
[[nodiscard]] Result<void> copy_database(
    Connection& source, Connection& destination, std::chrono::milliseconds busy_limit = COPY_BUSY_LIMIT);

// As `copy_database`, but first takes the destination's write lock and, holding it, runs `locked` before any page
// is copied. No other connection, of this process or another, can commit to the destination from then until the
// copy has committed, so what `locked` reads of it (through a connection of its own) is exactly what the copy
// replaces. A failure of `locked` abandons the copy, leaving the destination as it was, and is answered as it is.
[[nodiscard]] Result<void> copy_database_locked(Connection& source, Connection& destination,
    const std::function<Result<void>()>& locked, std::chrono::milliseconds busy_limit = COPY_BUSY_LIMIT);

// Writes a compacted copy of the connection's main database into the new file `target` (VACUUM INTO). `reading`
// is called once, on this thread, as soon as the copy's read transaction is open: from then on nothing that others
// write to the database reaches the copy. A copy that ends before that is seen calls it at its end.
[[nodiscard]] Result<void> vacuum_into(
    Connection& connection, const std::filesystem::path& target, const std::function<void()>& reading);

// The version of the content of the connection's main database: it changes whenever that content changes, by a
// commit on this connection or on any other, and stays the same while nothing is committed. It is only compared
// with what the same connection answered before. The read it begins brings in what others committed meanwhile.
[[nodiscard]] Result<std::uint32_t> data_version(Connection& connection);

// The file of the connection's main database; empty for a database in memory.
std::filesystem::path main_file(Connection& connection);

}
