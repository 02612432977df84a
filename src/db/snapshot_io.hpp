#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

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

// As `copy_database`, but first takes the destination's write lock and, holding it, runs `locked` on a thread of its
// own beside the copy of the pages, which go into the destination uncommitted meanwhile; the step that copies the
// last page, and so commits, waits for it. No other connection, of this process or another, can commit to the
// destination from the lock until the copy has committed, so what `locked` reads of it (through a connection of its
// own, which sees only what was committed) is exactly what the copy replaces. Once every page but the last is copied,
// and while `locked` may still run, the pages still in the destination's cache are written into its log as well and
// the log is flushed to the disk, so that the commit has little left to write. A failure of `locked` abandons the
// copy, leaving the destination as it was, and is answered as it is.
[[nodiscard]] Result<void> copy_database_locked(Connection& source, Connection& destination,
    const std::function<Result<void>()>& locked, std::chrono::milliseconds busy_limit = COPY_BUSY_LIMIT);

// Writes a compacted copy of the connection's main database into the new file `target` (VACUUM INTO). `reading`
// is called once, on this thread, as soon as the copy's read transaction is open: from then on nothing that others
// write to the database reaches the copy. A copy that ends before that is seen calls it at its end.
[[nodiscard]] Result<void> vacuum_into(
    Connection& connection, const std::filesystem::path& target, const std::function<void()>& reading);

// What `copy_folded_file` did.
enum class FileCopy {
    Copied,
    // A reader elsewhere holds an older state of the database, so part of the log could not be folded into the
    // database file, or the database keeps no log: nothing was copied, and the caller copies another way.
    LogNotFolded,
};

// Hands the bytes of a database file to `write`, in order, a part at a time.
using WriteBytes = std::function<Result<void>(std::span<const std::uint8_t>)>;

// Copies the database file `database` byte for byte, the cheapest whole copy there is: no page passes through the
// library's cache and nothing is rebuilt. The database must be in write-ahead-log mode, and its write lock must be
// held, through a connection other than the one this opens, from before this call to its end, so that nothing can
// be committed meanwhile. The log is folded into the database file first (a passive checkpoint); from then on the
// file holds every commit and nothing can change it, and exactly the database's pages are copied. The copy's header
// says that it keeps no log, so it is an ordinary database file that opens without one.
[[nodiscard]] Result<FileCopy> copy_folded_file(const std::filesystem::path& database, const WriteBytes& write);

// The version of the content of the connection's main database: it changes whenever that content changes, by a
// commit on this connection or on any other, and stays the same while nothing is committed. It is only compared
// with what the same connection answered before. The read it begins brings in what others committed meanwhile.
[[nodiscard]] Result<std::uint32_t> data_version(Connection& connection);

// The size of a database file's header, where the library keeps the page size, the page count and the counter that
// every commit in rollback-journal mode changes.
inline constexpr std::size_t FILE_HEADER_SIZE = 100;

// The header of the connection's main database file as it lies in the file, read through the library's own handle.
// Inside a read transaction of a database in rollback-journal mode it is the header of what the transaction sees.
[[nodiscard]] Result<std::array<std::uint8_t, FILE_HEADER_SIZE>> read_file_header(Connection& connection);

// The file of the connection's main database; empty for a database in memory.
std::filesystem::path main_file(Connection& connection);

// Folds the write-ahead log of the connection's main database into the database file and empties it (a truncating
// checkpoint), the file's pages going to the disk while the checkpoint still writes them. A reader that still needs
// the log leaves part of it unfolded, and it is answered as the library answers it.
[[nodiscard]] Result<void> fold_log(Connection& connection);

}
