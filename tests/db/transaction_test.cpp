#include "db/transaction.hpp"

#include <stdexcept>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "repositories/audit_repo.hpp"
#include "support/test_db.hpp"

namespace {

// Only with_transaction makes a WriteScope, and a scope is no connection: a body that must share its caller's
// transaction cannot be reached from outside one, and a scope cannot be handed to a function that opens its own.
static_assert(!std::is_constructible_v<db::WriteScope, db::Connection&>);
static_assert(!std::is_default_constructible_v<db::WriteScope>);
static_assert(!std::is_copy_constructible_v<db::WriteScope>);
static_assert(!std::is_move_constructible_v<db::WriteScope>);
static_assert(!std::is_convertible_v<db::WriteScope&, db::Connection&>);
// A transaction and a savepoint's step each end once: they move, but are never copied.
static_assert(!std::is_copy_constructible_v<db::WriteTransaction>);
static_assert(!std::is_copy_constructible_v<db::Savepoint::Step>);

std::int64_t count(db::Connection& connection, const char* table)
{
    return db::query_value<std::int64_t>(connection, std::string("SELECT count(*) FROM ") + table).value();
}

Result<void> insert_tag(db::Connection& connection, const char* name)
{
    TRY(db::execute(connection, "INSERT INTO tags (name, person_id) VALUES (?1, 1)", name));
    return {};
}

TEST(WithTransaction, CommitsTheWriteAndItsAuditRow)
{
    TestDb test;
    auto& c = test.connection();
    auto written = db::with_transaction(c, [](db::WriteScope& scope) -> Result<std::int64_t> {
        auto& c = scope.connection();
        TRY(insert_tag(c, "groceries"));
        TRY(audit_repo::log(c,
            AuditEntry { .table = "tags",
                .record_id = c.last_insert_rowid(),
                .action = AuditAction::Create,
                .new_values = "{}",
                .person_id = 1 }));
        return c.last_insert_rowid();
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(count(c, "tags"), 1);
    EXPECT_EQ(count(c, "audit_log"), 1);
    EXPECT_FALSE(c.in_transaction());
    // No old value is stored as NULL, not as the text "null".
    EXPECT_EQ(db::query_value<std::int64_t>(c, "SELECT count(*) FROM audit_log WHERE old_values IS NULL").value(), 1);
}

TEST(WithTransaction, AFailedWriteLeavesNothingBehindItsAuditRowIncluded)
{
    TestDb test;
    auto& c = test.connection();
    auto failed = db::with_transaction(c, [](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(insert_tag(c, "groceries"));
        TRY(audit_repo::log(c,
            AuditEntry {
                .table = "tags", .record_id = 1, .action = AuditAction::Create, .new_values = "{}", .person_id = 1 }));
        return std::unexpected(AppError::validation("changed my mind"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppError::validation("changed my mind"));
    EXPECT_EQ(count(c, "tags"), 0);
    EXPECT_EQ(count(c, "audit_log"), 0);
    EXPECT_FALSE(c.in_transaction());
}

// An audit row names its action as an AuditAction only: neither a text nor a bare number reaches the table, so an
// action outside the CHECK list cannot be written at all.
template <class Action>
concept LoggableAction = requires(db::Connection& c, Action action)
{
    audit_repo::log(c, AuditEntry { .table = "tags", .record_id = 1, .action = action });
};
static_assert(LoggableAction<AuditAction>);
static_assert(!LoggableAction<std::string_view>);
static_assert(!LoggableAction<const char*>);
static_assert(!LoggableAction<int>);

TEST(AuditRepo, EveryAllowedActionPassesTheTableCheck)
{
    TestDb test;
    auto& c = test.connection();
    for (std::size_t i = 0; i < audit_repo::ALLOWED_ACTIONS.size(); ++i) {
        auto action = static_cast<AuditAction>(i);
        EXPECT_TRUE(audit_repo::log(c, AuditEntry { .table = "settings", .record_id = 0, .action = action }))
            << audit_repo::action_text(action);
    }
    EXPECT_EQ(count(c, "audit_log"), 12);
}

// A commit refused by a deferred constraint leaves SQLite inside the transaction; the wrapper must roll back so
// that later writes are not swallowed by a transaction nobody will ever commit.
TEST(WithTransaction, AFailedCommitIsRolledBackAndReported)
{
    TestDb test;
    auto& c = test.connection();
    auto failed = db::with_transaction(c, [](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(c.execute_batch("PRAGMA defer_foreign_keys = ON"));
        TRY(db::execute(c, "INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (999, 999)"));
        return {};
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind_name(), "database");
    EXPECT_EQ(failed.error().message(), "FOREIGN KEY constraint failed");
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(c, "transaction_tags"), 0);

    ASSERT_TRUE(db::with_transaction(c, [](db::WriteScope& scope) { return insert_tag(scope.connection(), "later"); }));
    db::Connection reopened = TestDb::open_or_die(test.path());
    EXPECT_EQ(count(reopened, "tags"), 1);
}

// A second writer (another copy of the program) waits for the busy timeout at its BEGIN instead of failing in
// the middle of its write: the write lock is taken before the write's first statement runs.
TEST(WithTransaction, HoldsTheWriteLockFromItsFirstStatement)
{
    TestDb test;
    auto other = db::Connection::open(test.path(), db::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(other) << other.error();
    sqlite3_busy_timeout(other->handle(), 0);

    auto written = db::with_transaction(test.connection(), [&](db::WriteScope&) -> Result<void> {
        auto begun = other->execute_batch("BEGIN IMMEDIATE");
        EXPECT_FALSE(begun);
        if (!begun) {
            EXPECT_EQ(begun.error().message(), "database is locked");
        }
        return {};
    });
    ASSERT_TRUE(written);
    EXPECT_TRUE(other->execute_batch("BEGIN IMMEDIATE; ROLLBACK;"));
}

// The write that throws leaves through the guard as well: nothing it wrote stays, and the connection is outside any
// transaction for the next write.
TEST(WithTransaction, AWriteThatThrowsIsRolledBack)
{
    TestDb test;
    auto& c = test.connection();
    EXPECT_THROW((void)db::with_transaction(c,
                     [](db::WriteScope& scope) -> Result<void> {
                         TRY(insert_tag(scope.connection(), "groceries"));
                         throw std::runtime_error("unexpected");
                     }),
        std::runtime_error);
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(c, "tags"), 0);
    ASSERT_TRUE(db::with_transaction(c, [](db::WriteScope& scope) { return insert_tag(scope.connection(), "later"); }));
    EXPECT_EQ(count(c, "tags"), 1);
}

TEST(WriteTransaction, EndingWithoutACommitRollsBack)
{
    TestDb test;
    auto& c = test.connection();
    {
        auto transaction = db::WriteTransaction::begin(c);
        ASSERT_TRUE(transaction) << transaction.error().debug_text();
        ASSERT_TRUE(insert_tag(c, "dropped"));
        EXPECT_TRUE(c.in_transaction());
    }
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(c, "tags"), 0);

    auto transaction = db::WriteTransaction::begin(c);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(insert_tag(c, "kept"));
    ASSERT_TRUE(transaction->commit());
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(count(c, "tags"), 1);
}

// Each step in a savepoint keeps or undoes only itself: the write around it goes on and commits what it wrote before
// and after the step, and the prepared savepoint serves the next step.
TEST(Savepoint, AStepIsKeptOnlyWhenReleased)
{
    enum class End { Released, RolledBack, LeftOpen };
    struct Case {
        const char* name;
        End end;
        std::int64_t tags_after_commit;
    };
    const std::vector<Case> cases = {
        { "released", End::Released, 3 },
        { "rolled back", End::RolledBack, 2 },
        { "left to its scope's end", End::LeftOpen, 2 },
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        TestDb test;
        auto& c = test.connection();
        auto written = db::with_transaction(c, [&](db::WriteScope& scope) -> Result<void> {
            auto& c = scope.connection();
            auto savepoint = TRY(db::Savepoint::prepare(c));
            TRY(insert_tag(c, "before"));
            {
                auto step = TRY(savepoint.begin());
                TRY(insert_tag(c, "inside"));
                if (one.end == End::Released)
                    TRY(step.release());
                if (one.end == End::RolledBack)
                    TRY(step.roll_back());
            }
            auto next = TRY(savepoint.begin());
            TRY(next.release());
            TRY(insert_tag(c, "after"));
            return {};
        });
        ASSERT_TRUE(written) << written.error().debug_text();
        EXPECT_EQ(count(c, "tags"), one.tags_after_commit);
        EXPECT_EQ(db::query_value<std::int64_t>(c, "SELECT count(*) FROM tags WHERE name = 'inside'").value(),
            one.end == End::Released ? 1 : 0);
    }
}

}
