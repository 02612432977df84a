#include "db/snapshot_io.hpp"

#include <thread>

#include <sqlite3.h>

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

// Steps the copy `pages` at a time until it is done (pages < 0) or, for a step of no page, until the destination
// is locked. Only a busy side is waited for, up to `busy_limit` of waiting in all.
Result<bool> step_copy(OnlineBackup& backup, int pages, std::chrono::milliseconds busy_limit,
    std::chrono::steady_clock::duration& busy_for)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        auto started = Clock::now();
        int rc = backup.step(pages);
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

Result<void> copy_with(Connection& source, Connection& destination, const std::function<Result<void>()>* locked,
    std::chrono::milliseconds busy_limit)
{
    sqlite3_backup* handle = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!handle)
        return std::unexpected(destination.last_error(sqlite3_errcode(destination.handle())));
    OnlineBackup backup(handle);

    std::chrono::steady_clock::duration busy_for {};
    bool done = false;
    if (locked) {
        // A step of no page takes the destination's write lock (and keeps it until the copy ends) and copies
        // nothing.
        done = TRY(step_copy(backup, 0, busy_limit, busy_for));
        // Only a source of no page at all is done by then, and its copy has already committed.
        if (done)
            return std::unexpected(AppError::database(1, "The database to copy holds no page"));
        TRY((*locked)());
    }
    if (!done)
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

}
