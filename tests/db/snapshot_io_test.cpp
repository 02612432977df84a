#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "db/snapshot_io.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_db.hpp"

namespace {

using namespace std::chrono_literals;

db::Connection open_raw(const std::filesystem::path& path, db::OpenMode mode = db::OpenMode::ReadWriteCreate)
{
    auto connection = db::Connection::open(path, mode);
    if (!connection) {
        ADD_FAILURE() << connection.error();
        std::abort();
    }
    return std::move(*connection);
}

TEST(CopyDatabase, CopiesEveryPageIntoTheDestination)
{
    TempDir dir;
    {
        auto source = open_raw(dir / "source.db");
        ASSERT_TRUE(source.execute_batch("CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                         "FROM n WHERE i < 2000) INSERT INTO t SELECT randomblob(200) FROM n;"));
    }
    TestDb live;
    auto source = open_raw(dir / "source.db", db::OpenMode::ReadOnly);
    ASSERT_TRUE(db::copy_database(source, live.connection()));
    EXPECT_EQ(db::query_value<std::int64_t>(live.connection(), "SELECT count(*) FROM t").value(), 2000);
    EXPECT_FALSE(db::query_value<std::int64_t>(live.connection(), "SELECT count(*) FROM persons"));
}

// A source that stays locked must not keep the restore waiting for ever: after the bound the copy gives up with
// a database error, and the destination has not been touched.
TEST(CopyDatabase, GivesUpOnASourceThatStaysLockedAndLeavesTheDestinationAsItWas)
{
    TempDir dir;
    auto locker = open_raw(dir / "source.db");
    ASSERT_TRUE(locker.execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    // A rollback-journal database under an exclusive lock cannot be read by anyone else until it commits.
    ASSERT_TRUE(locker.execute_batch("BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);"));

    TestDb live;
    auto fingerprint = test_files::database_fingerprint(live.path());
    auto source = open_raw(dir / "source.db", db::OpenMode::ReadOnly);
    sqlite3_busy_timeout(source.handle(), 0);

    auto started = std::chrono::steady_clock::now();
    auto copy = std::async(std::launch::async, [&] { return db::copy_database(source, live.connection(), 300ms); });
    if (copy.wait_for(10s) == std::future_status::timeout) {
        ADD_FAILURE() << "the copy kept retrying a locked source";
        ASSERT_TRUE(locker.execute_batch("COMMIT;"));
    }
    auto copied = copy.get();
    auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().kind(), AppError::Kind::Database);
    EXPECT_EQ(copied.error().sqlite_code() & 0xff, SQLITE_BUSY);
    EXPECT_GE(waited, 300ms);
    EXPECT_EQ(test_files::database_fingerprint(live.path()), fingerprint);
    EXPECT_EQ(db::query_value<std::int64_t>(live.connection(), "SELECT count(*) FROM persons").value(), 1);
}

// A database in write-ahead-log mode whose last commits are still in its log, as the live database usually is.
struct LoggedDatabase {
    TempDir dir;
    std::filesystem::path path = dir / "live.db";
    db::Connection writer = TestDb::open_or_die(path);

    LoggedDatabase()
    {
        EXPECT_TRUE(writer.execute_batch("CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                         "FROM n WHERE i < 300) INSERT INTO t SELECT randomblob(300) FROM n;"));
        EXPECT_TRUE(writer.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO t VALUES ('last');"));
    }

    // A folded copy while this database's writer holds the write lock, as the callers hold it.
    Result<db::FileCopy> copy_under_write_lock(const db::WriteBytes& write)
    {
        EXPECT_TRUE(writer.execute_batch("BEGIN IMMEDIATE;"));
        auto copied = db::copy_folded_file(path, write);
        EXPECT_TRUE(writer.execute_batch("ROLLBACK;"));
        return copied;
    }

    std::int64_t log_size() const
    {
        std::error_code error;
        auto size = std::filesystem::file_size(path.string() + "-wal", error);
        return error ? -1 : static_cast<std::int64_t>(size);
    }
};

// The bytes a folded copy hands over, in order.
struct CollectedBytes {
    std::vector<std::uint8_t> bytes;
    int parts = 0;

    db::WriteBytes sink()
    {
        return [this](std::span<const std::uint8_t> part) -> Result<void> {
            bytes.insert(bytes.end(), part.begin(), part.end());
            ++parts;
            return {};
        };
    }
};

TEST(CopyFoldedFile, CopiesEveryCommitIntoAnOrdinaryDatabaseFile)
{
    LoggedDatabase live;
    ASSERT_GT(live.log_size(), 0);
    CollectedBytes copy;
    auto copied = live.copy_under_write_lock(copy.sink());
    ASSERT_TRUE(copied) << copied.error().debug_text();
    ASSERT_EQ(*copied, db::FileCopy::Copied);

    auto page_size = db::query_value<std::int64_t>(live.writer, "PRAGMA page_size").value();
    auto page_count = db::query_value<std::int64_t>(live.writer, "PRAGMA page_count").value();
    ASSERT_EQ(static_cast<std::int64_t>(copy.bytes.size()), page_size * page_count);
    // Marked as a database with a rollback journal: it opens without a log of its own.
    EXPECT_EQ(copy.bytes[18], 1);
    EXPECT_EQ(copy.bytes[19], 1);

    auto file = live.dir / "copy.db";
    test_files::write(file, std::string(copy.bytes.begin(), copy.bytes.end()));
    {
        auto reader = open_raw(file, db::OpenMode::ReadOnly);
        EXPECT_EQ(db::query_value<std::string>(reader, "PRAGMA integrity_check").value(), "ok");
        EXPECT_EQ(db::query_value<std::string>(reader, "PRAGMA journal_mode").value(), "delete");
        EXPECT_EQ(db::query_value<std::int64_t>(reader, "SELECT count(*) FROM t").value(), 301);
        EXPECT_EQ(db::query_value<std::int64_t>(reader, "SELECT count(*) FROM t WHERE x = 'last'").value(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-shm"));
}

// Where the file does not hold every commit once the log is folded in as far as it can be, nothing is copied and
// the caller copies another way.
TEST(CopyFoldedFile, CopiesNothingWhereTheLogCannotBeFoldedIn)
{
    struct Case {
        const char* what;
        std::function<void(LoggedDatabase&, std::vector<db::Connection>&)> arrange;
    };
    const Case cases[] = {
        { "a reader elsewhere holds an older state",
            [](LoggedDatabase& live, std::vector<db::Connection>& held) {
                held.push_back(open_raw(live.path, db::OpenMode::ReadOnly));
                ASSERT_TRUE(held.back().execute_batch("BEGIN; SELECT count(*) FROM t;"));
                ASSERT_TRUE(live.writer.execute_batch("INSERT INTO t VALUES ('later');"));
            } },
        { "the database keeps a rollback journal",
            [](LoggedDatabase& live, std::vector<db::Connection>&) {
                ASSERT_TRUE(live.writer.execute_batch("PRAGMA journal_mode=DELETE;"));
            } },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        LoggedDatabase live;
        std::vector<db::Connection> held;
        test_case.arrange(live, held);
        CollectedBytes copy;
        auto copied = live.copy_under_write_lock(copy.sink());
        ASSERT_TRUE(copied) << copied.error().debug_text();
        EXPECT_EQ(*copied, db::FileCopy::LogNotFolded);
        EXPECT_EQ(copy.parts, 0);
    }
}

TEST(CopyFoldedFile, NeverMakesAFileThatIsNotThere)
{
    TempDir dir;
    CollectedBytes copy;
    EXPECT_FALSE(db::copy_folded_file(dir / "absent.db", copy.sink()));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.db"));
}

// Whether any descriptor of this process holds a lock on the database file that a writer elsewhere would have to
// wait for: the library's shared lock, which every open connection of a database in write-ahead-log mode holds. It
// asks through a lock of the open-file kind, which sees the process's own locks as another process would.
bool file_lock_held(int probe)
{
    struct flock wanted { };
    wanted.l_type = F_WRLCK;
    wanted.l_whence = SEEK_SET;
    wanted.l_start = 0x40000000 + 2;
    wanted.l_len = 510;
    return ::fcntl(probe, F_OFD_GETLK, &wanted) == 0 && wanted.l_type != F_UNLCK;
}

// The fold writes every commit of the log into the database file and empties the log: the file alone holds them all.
// The log holds several megabytes, so that the file's pages go to the disk while the checkpoint still writes them,
// through the library's own descriptor: the process keeps its lock on the file.
TEST(FoldLog, WritesEveryCommitIntoTheFileAndEmptiesTheLog)
{
    LoggedDatabase live;
    ASSERT_TRUE(live.writer.execute_batch("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                          "20000) INSERT INTO t SELECT randomblob(300) FROM n;"));
    ASSERT_GT(live.log_size(), 4 << 20);
    int probe = ::open(live.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ASSERT_TRUE(file_lock_held(probe));

    auto folded = db::fold_log(live.writer);
    ASSERT_TRUE(folded) << folded.error().debug_text();
    EXPECT_EQ(live.log_size(), 0);
    EXPECT_TRUE(file_lock_held(probe));
    ::close(probe);

    auto file = live.dir / "file-alone.db";
    std::filesystem::copy_file(live.path, file);
    auto reader = open_raw(file);
    EXPECT_EQ(db::query_value<std::string>(reader, "PRAGMA integrity_check").value(), "ok");
    EXPECT_EQ(db::query_value<std::int64_t>(reader, "SELECT count(*) FROM t").value(), 20301);
}

// The step under the lock runs beside the copy of the pages: it sees the destination as last committed while the
// pages go into the destination's log, and the copy commits only once it has ended. Before the commit, every page
// but the first and the last is in the log, whatever the cache held, so that the commit has little left to write.
TEST(CopyDatabaseLocked, TheLockedStepSeesTheCommittedDestinationWhileThePagesGoIn)
{
    TempDir dir;
    {
        // More pages than the destination's cache holds, so that they spill into its log before the commit.
        auto source = open_raw(dir / "source.db");
        ASSERT_TRUE(source.execute_batch("CREATE TABLE t (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                         "FROM n WHERE i < 12000) INSERT INTO t SELECT randomblob(300) FROM n;"));
    }
    struct Outcome {
        const char* what;
        Result<void> locked;
    };
    const Outcome outcomes[] = {
        { "the locked step succeeds", Result<void> {} },
        { "the locked step fails", std::unexpected(AppError::validation("the safety copy failed")) },
    };
    for (const auto& outcome : outcomes) {
        SCOPED_TRACE(outcome.what);
        TestDb live;
        // The application's own cache would hold all of the pages; the library's default of 2 MiB holds a little
        // over half of them.
        ASSERT_TRUE(live.connection().execute_batch("PRAGMA cache_size = -2000;"));
        auto source = open_raw(dir / "source.db", db::OpenMode::ReadOnly);
        const auto pages = db::query_value<std::int64_t>(source, "PRAGMA page_count").value();
        const auto page_size = db::query_value<std::int64_t>(source, "PRAGMA page_size").value();
        // Every page but the first, which the library keeps in use until the commit, and the last: a frame of the log
        // is its page with a header of 24 bytes, and the log's own header is 32 bytes.
        const auto all_but_the_last = static_cast<std::uintmax_t>(32 + (pages - 2) * (page_size + 24));
        std::int64_t tables_seen = -1;
        bool pages_went_in = false;
        bool all_pages_went_in = false;
        auto copied = db::copy_database_locked(source, live.connection(), [&]() -> Result<void> {
            auto log = std::filesystem::path(live.path().string() + "-wal");
            auto deadline = std::chrono::steady_clock::now() + 30s;
            std::error_code error;
            while (!pages_went_in && std::chrono::steady_clock::now() < deadline) {
                auto size = std::filesystem::file_size(log, error);
                pages_went_in = !error && size > (1u << 20);
                std::this_thread::yield();
            }
            auto reader = open_raw(live.path(), db::OpenMode::ReadOnly);
            tables_seen = db::query_value<std::int64_t>(reader, "SELECT count(*) FROM sqlite_schema WHERE name = 't'")
                              .value_or(-1);
            while (!all_pages_went_in && std::chrono::steady_clock::now() < deadline) {
                auto size = std::filesystem::file_size(log, error);
                all_pages_went_in = !error && size >= all_but_the_last;
                std::this_thread::yield();
            }
            return outcome.locked;
        });
        EXPECT_TRUE(pages_went_in);
        EXPECT_TRUE(all_pages_went_in);
        EXPECT_EQ(tables_seen, 0);
        if (outcome.locked) {
            ASSERT_TRUE(copied) << copied.error().debug_text();
            EXPECT_EQ(db::query_value<std::int64_t>(live.connection(), "SELECT count(*) FROM t").value(), 12000);
        } else {
            ASSERT_FALSE(copied);
            EXPECT_EQ(copied.error().message(), "the safety copy failed");
            auto reader = open_raw(live.path(), db::OpenMode::ReadOnly);
            EXPECT_EQ(
                db::query_value<std::int64_t>(reader, "SELECT count(*) FROM sqlite_schema WHERE name = 't'").value(),
                0);
            EXPECT_EQ(db::query_value<std::int64_t>(live.connection(), "SELECT count(*) FROM persons").value(), 1);
        }
    }
}

}
