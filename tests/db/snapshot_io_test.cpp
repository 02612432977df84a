#include <chrono>
#include <future>

#include <gtest/gtest.h>
#include <sqlite3.h>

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

}
