#include "db/snapshot_io.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "core/format.hpp"

namespace db {

namespace {

constexpr int PAGES_PER_STEP = 64;
constexpr std::chrono::milliseconds PAUSE { 5 };

// Frees the backup object on every path; finishing before the last step rolls the destination's write back.
class OnlineBackup {
public:
    explicit OnlineBackup(sqlite3_backup* backup)
        : m_backup(backup)
    {
    }
    OnlineBackup(const OnlineBackup&) = delete;
    OnlineBackup& operator=(const OnlineBackup&) = delete;
    ~OnlineBackup() { finish(); }

    int step(int pages) { return sqlite3_backup_step(m_backup, pages); }
    int remaining() const { return sqlite3_backup_remaining(m_backup); }
    int finish() { return m_backup ? sqlite3_backup_finish(std::exchange(m_backup, nullptr)) : SQLITE_OK; }

private:
    sqlite3_backup* m_backup;
};

// Watches the statements that a VACUUM INTO prepares for itself: the first one prepared while the main database's
// read transaction is open tells that the copy's view of the database is fixed.
struct ReadWatch {
    sqlite3* handle;
    const std::function<void()>& reading;
    bool seen = false;
};

int watch_read(void* data, int, const char*, const char*, const char*, const char*)
{
    auto& watch = *static_cast<ReadWatch*>(data);
    if (!watch.seen && sqlite3_txn_state(watch.handle, "main") >= SQLITE_TXN_READ) {
        watch.seen = true;
        watch.reading();
    }
    return SQLITE_OK;
}

bool is_busy(int rc)
{
    int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}

namespace {

// Steps the copy `pages` at a time until it is done (answers true) or, with `keep` pages, until only that many are
// left to copy (answers false): the step that copies the last page commits the copy. A step of no page (`pages` 0)
// is taken once, and locks the destination. Only a busy side is waited for, up to `busy_limit` of waiting in all.
Result<bool> step_copy(OnlineBackup& backup, int pages, std::chrono::milliseconds busy_limit,
    std::chrono::steady_clock::duration& busy_for, int keep = 0)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        int step = pages;
        if (keep > 0) {
            step = std::min(pages, backup.remaining() - keep);
            if (step <= 0)
                return false;
        }
        auto started = Clock::now();
        int rc = backup.step(step);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_OK && !is_busy(rc))
            return std::unexpected(AppError::database(rc, sqlite3_errstr(rc)));
        // A pause after every step that went through would only make the copy wait: 5 ms for every 64 pages is
        // well over a second for a ledger of 75 MB.
        if (rc == SQLITE_OK) {
            if (pages == 0)
                return false;
            continue;
        }
        std::this_thread::sleep_for(PAUSE);
        busy_for += Clock::now() - started;
        if (busy_for >= busy_limit) {
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(busy_for).count();
            return std::unexpected(AppError::database(
                rc, text::format("The copy was given up after {} ms of waiting: {}", waited, sqlite3_errstr(rc))));
        }
    }
}

// Writes the pages of the open copy that the destination's cache still holds into its log, uncommitted, and flushes
// the log to the disk. Done while the step beside the copy still runs, it leaves the commit only its last pages to
// write and flush. It is only done early: whatever fails here, the commit writes and flushes again, or fails itself.
void write_log_ahead(Connection& destination)
{
    if (sqlite3_db_cacheflush(destination.handle()) != SQLITE_OK)
        return;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(destination.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log
        || !log->pMethods)
        return;
    (void)log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}

Result<void> copy_with(Connection& source, Connection& destination, const std::function<Result<void>()>* locked,
    std::chrono::milliseconds busy_limit)
{
    sqlite3_backup* handle = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!handle)
        return std::unexpected(destination.last_error(sqlite3_errcode(destination.handle())));
    OnlineBackup backup(handle);

    std::chrono::steady_clock::duration busy_for {};
    if (locked) {
        // A step of no page takes the destination's write lock (and keeps it until the copy ends) and copies
        // nothing.
        // Only a source of no page at all is done by then, and its copy has already committed.
        if (TRY(step_copy(backup, 0, busy_limit, busy_for)))
            return std::unexpected(AppError::database(1, "The database to copy holds no page"));
        // `locked` reads the destination through a connection of its own, which sees only what was committed, while
        // the pages go into this connection's log uncommitted: the two run side by side, and the step that copies
        // the last page, and so commits, waits for it.
        auto beside = std::async(std::launch::async, *locked);
        auto copied = step_copy(backup, PAGES_PER_STEP, busy_limit, busy_for, 1);
        if (copied && !*copied)
            write_log_ahead(destination);
        auto kept = beside.get();
        if (!kept)
            return std::unexpected(kept.error());
        if (!copied)
            return std::unexpected(copied.error());
        if (*copied)
            return {};
    }
    TRY(step_copy(backup, PAGES_PER_STEP, busy_limit, busy_for));
    if (int rc = backup.finish(); rc != SQLITE_OK)
        return std::unexpected(destination.last_error(rc));
    return {};
}

}

Result<void> copy_database(Connection& source, Connection& destination, std::chrono::milliseconds busy_limit)
{
    return copy_with(source, destination, nullptr, busy_limit);
}

Result<void> copy_database_locked(Connection& source, Connection& destination,
    const std::function<Result<void>()>& locked, std::chrono::milliseconds busy_limit)
{
    return copy_with(source, destination, &locked, busy_limit);
}

Result<void> vacuum_into(
    Connection& connection, const std::filesystem::path& target, const std::function<void()>& reading)
{
    ReadWatch watch { .handle = connection.handle(), .reading = reading };
    sqlite3_set_authorizer(connection.handle(), &watch_read, &watch);
    // The path is bound as a value, never spliced into the statement.
    auto written = execute(connection, "VACUUM INTO ?1", target.native());
    sqlite3_set_authorizer(connection.handle(), nullptr, nullptr);
    if (!watch.seen)
        reading();
    if (!written)
        return std::unexpected(written.error());
    return {};
}

namespace {

// Where the header of a database file keeps its write and read versions: 1 for a database with a rollback journal,
// 2 for one with a write-ahead log.
constexpr std::size_t FORMAT_VERSIONS_AT = 18;
constexpr std::uint8_t ROLLBACK_JOURNAL_VERSION = 1;
constexpr std::uint8_t WRITE_AHEAD_LOG_VERSION = 2;
constexpr std::int64_t COPY_CHUNK = 1 << 20;

// The library's own handle of the connection's main database file.
Result<sqlite3_file*> file_of(Connection& connection)
{
    sqlite3_file* file = nullptr;
    if (int rc = sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
        rc != SQLITE_OK || !file || !file->pMethods)
        return std::unexpected(
            AppError::database(rc == SQLITE_OK ? SQLITE_ERROR : rc, "The database file is not open"));
    return file;
}

// Ends the read transaction of the copy on every path.
class ReadTransaction {
public:
    explicit ReadTransaction(Connection& connection)
        : m_connection(connection)
    {
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction() { (void)m_connection.execute_batch("ROLLBACK;"); }

private:
    Connection& m_connection;
};

}

Result<std::array<std::uint8_t, FILE_HEADER_SIZE>> read_file_header(Connection& connection)
{
    sqlite3_file* file = TRY(file_of(connection));
    std::array<std::uint8_t, FILE_HEADER_SIZE> header {};
    if (int rc = file->pMethods->xRead(file, header.data(), static_cast<int>(header.size()), 0); rc != SQLITE_OK)
        return std::unexpected(AppError::database(rc, sqlite3_errstr(rc)));
    return header;
}

Result<FileCopy> copy_folded_file(const std::filesystem::path& database, const WriteBytes& write)
{
    // A connection that may write, for the checkpoint, on the file as it is: never one made in its place.
    auto opened = Connection::open(database, OpenMode::ReadWrite);
    if (!opened)
        return std::unexpected(AppError::database(opened.error()));
    Connection& connection = *opened;
    struct Checkpoint {
        std::int64_t busy;
        std::int64_t log;
        std::int64_t folded;
    };
    auto checkpoint = TRY(query_one(connection, "PRAGMA wal_checkpoint(PASSIVE)", [](Row& row) {
        return Checkpoint { row.get<std::int64_t>(0), row.get<std::int64_t>(1), row.get<std::int64_t>(2) };
    }));
    // A log of -1 frames is no log at all: the database is not in write-ahead-log mode.
    if (checkpoint.busy != 0 || checkpoint.log < 0 || checkpoint.folded != checkpoint.log)
        return FileCopy::LogNotFolded;

    // The read transaction fixes the size the copy takes; with the write lock held elsewhere it is the last commit's.
    TRY(connection.execute_batch("BEGIN;"));
    ReadTransaction reading(connection);
    auto page_size = TRY(query_value<std::int64_t>(connection, "PRAGMA page_size"));
    auto page_count = TRY(query_value<std::int64_t>(connection, "PRAGMA page_count"));
    if (page_count <= 0)
        return FileCopy::LogNotFolded;
    sqlite3_file* file = TRY(file_of(connection));

    // Read through the library's own handle of the file: a descriptor of our own, once closed, would release every
    // lock this process holds on the file.
    const std::int64_t total = page_size * page_count;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(total, COPY_CHUNK)));
    for (std::int64_t offset = 0; offset < total;) {
        int length = static_cast<int>(std::min<std::int64_t>(COPY_CHUNK, total - offset));
        if (int rc = file->pMethods->xRead(file, buffer.data(), length, offset); rc != SQLITE_OK)
            return std::unexpected(AppError::database(rc, sqlite3_errstr(rc)));
        if (offset == 0) {
            // The file's header still says that a log belongs to it; the copy has none.
            if (length <= static_cast<int>(FORMAT_VERSIONS_AT + 1)
                || buffer[FORMAT_VERSIONS_AT] != WRITE_AHEAD_LOG_VERSION
                || buffer[FORMAT_VERSIONS_AT + 1] != WRITE_AHEAD_LOG_VERSION)
                return FileCopy::LogNotFolded;
            buffer[FORMAT_VERSIONS_AT] = ROLLBACK_JOURNAL_VERSION;
            buffer[FORMAT_VERSIONS_AT + 1] = ROLLBACK_JOURNAL_VERSION;
        }
        TRY(write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length))));
        offset += length;
    }
    return FileCopy::Copied;
}

Result<std::uint32_t> data_version(Connection& connection)
{
    // A statement that reads the schema opens a read transaction, which is when the pager looks for commits made
    // by other connections; the version is then read from the pager.
    TRY(execute(connection, "SELECT 1 FROM sqlite_schema LIMIT 1"));
    unsigned int version = 0;
    if (int rc = sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version);
        rc != SQLITE_OK)
        return std::unexpected(connection.last_error(rc));
    return static_cast<std::uint32_t>(version);
}

std::filesystem::path main_file(Connection& connection)
{
    const char* name = sqlite3_db_filename(connection.handle(), "main");
    return name ? std::filesystem::path(name) : std::filesystem::path();
}

namespace {

// How often the fold of the log asks the disk to take the database file's pages written since the last time.
constexpr std::chrono::milliseconds WRITEBACK_EVERY { 2 };

// A descriptor this process already holds on `file`, found among its own, or -1. None is opened for it: closing a
// descriptor of our own on a database file would release every lock this process holds on that file.
int held_descriptor_of(const std::filesystem::path& file)
{
    struct stat wanted { };
    if (file.empty() || ::stat(file.c_str(), &wanted) != 0)
        return -1;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        auto name = entry->path().filename().native();
        int descriptor = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc {})
            continue;
        struct stat seen { };
        if (::fstat(descriptor, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_dev == wanted.st_dev
            && seen.st_ino == wanted.st_ino)
            return descriptor;
    }
    return -1;
}

// While it lives, a thread of its own asks the disk every few milliseconds to start writing the pages of the file
// behind `descriptor` that were written since, without waiting for it: the flush that follows such writes then finds
// most of them on the disk already, where it would otherwise start all of them only then. It only starts writes
// that the flush would make anyway, so whatever it cannot do changes nothing but the time.
class EarlyWriteback {
public:
    explicit EarlyWriteback(int descriptor)
    {
        if (descriptor < 0)
            return;
        m_thread = std::thread([this, descriptor] {
            std::unique_lock lock(m_mutex);
            while (!m_stopped.wait_for(lock, WRITEBACK_EVERY, [this] { return m_stop; }))
                (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        });
    }
    EarlyWriteback(const EarlyWriteback&) = delete;
    EarlyWriteback& operator=(const EarlyWriteback&) = delete;
    ~EarlyWriteback()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_thread;
};

}

Result<void> fold_log(Connection& connection)
{
    // The checkpoint writes the log's pages into the database file one by one and only then flushes the file; the
    // disk takes them while it writes, so that the flush has only the last of them left to wait for.
    EarlyWriteback writeback(held_descriptor_of(main_file(connection)));
    return connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
}

}
