#include "db/snapshot_io.hpp"

#include <thread>

#include <sqlite3.h>

#include "db/format.hpp"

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

    int step() { return sqlite3_backup_step(m_backup, PAGES_PER_STEP); }
    int finish() { return m_backup ? sqlite3_backup_finish(std::exchange(m_backup, nullptr)) : SQLITE_OK; }

private:
    sqlite3_backup* m_backup;
};

bool is_busy(int rc)
{
    int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}

Result<void> copy_database(Connection& source, Connection& destination, std::chrono::milliseconds busy_limit)
{
    sqlite3_backup* handle = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!handle)
        return std::unexpected(destination.last_error(sqlite3_errcode(destination.handle())));
    OnlineBackup backup(handle);

    using Clock = std::chrono::steady_clock;
    Clock::duration busy_for {};
    for (;;) {
        auto started = Clock::now();
        int rc = backup.step();
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_OK && !is_busy(rc))
            return std::unexpected(AppError::database(rc, sqlite3_errstr(rc)));
        std::this_thread::sleep_for(PAUSE);
        if (rc == SQLITE_OK)
            continue;
        busy_for += Clock::now() - started;
        if (busy_for >= busy_limit) {
            auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(busy_for).count();
            return std::unexpected(AppError::database(
                rc, text::format("The copy was given up after {} ms of waiting: {}", waited, sqlite3_errstr(rc))));
        }
    }
    if (int rc = backup.finish(); rc != SQLITE_OK)
        return std::unexpected(destination.last_error(rc));
    return {};
}

}
