#include "db/connection.hpp"

#include <gtest/gtest.h>

#include "support/test_db.hpp"

namespace {

TEST(Connection, IdListsBindOneParameterPerIdAroundOtherArguments)
{
    TestDb test;
    auto& c = test.connection();
    struct Case {
        std::vector<std::int64_t> ids;
        std::int64_t expected;
    };
    // Categories 1..6 are seeded for profile 1; the trailing parameter must land after the list.
    const Case cases[] = { { {}, 0 }, { { 2 }, 1 }, { { 1, 3, 3, 99 }, 2 }, { { 1, 2, 3, 4, 5, 6 }, 6 } };
    for (const auto& [ids, expected] : cases) {
        SCOPED_TRACE(ids.size());
        auto in_list = ids.empty() ? std::string("NULL") : db::placeholders(2, ids.size());
        auto count = db::query_value<std::int64_t>(c,
            "SELECT count(*) FROM categories WHERE person_id = ?1 AND id IN (" + in_list + ") AND sort_order <= ?"
                + std::to_string(2 + ids.size()),
            std::int64_t { 1 }, db::IdList { ids }, std::int64_t { 6 });
        ASSERT_TRUE(count) << count.error().message();
        EXPECT_EQ(*count, expected);
    }
    auto mismatch = db::query_value<std::int64_t>(c, "SELECT ?1 + ?2", std::int64_t { 1 });
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind_name(), "database");
}

std::vector<std::int64_t> ids_from(db::Statement& statement, int count)
{
    std::vector<std::int64_t> ids;
    for (int i = 0; i < count && statement.step().value(); ++i)
        ids.push_back(statement.row().get<std::int64_t>(0));
    return ids;
}

// A kept statement comes back reset with fresh bindings, and a second use of the same text while the first is
// still stepping gets a statement of its own instead of disturbing the first.
TEST(Connection, KeptStatementsComeBackResetAndNestedUsesGetTheirOwn)
{
    TestDb test;
    auto& c = test.connection();
    const std::string sql = "SELECT id FROM categories WHERE person_id = ?1 AND id >= ?2 ORDER BY id";
    {
        auto outer = db::Statement::prepare_kept(c, sql).value();
        ASSERT_TRUE(outer.bind(std::int64_t { 1 }, std::int64_t { 5 }));
        EXPECT_EQ(ids_from(outer, 1), std::vector<std::int64_t> { 5 });
        {
            auto inner = db::Statement::prepare_kept(c, sql).value();
            ASSERT_TRUE(inner.bind(std::int64_t { 1 }, std::int64_t { 2 }));
            EXPECT_EQ(ids_from(inner, 2), (std::vector<std::int64_t> { 2, 3 }));
        }
        EXPECT_EQ(ids_from(outer, 10), std::vector<std::int64_t> { 6 });
    }
    for (std::int64_t from : { 4, 6 }) {
        SCOPED_TRACE(from);
        auto again = db::Statement::prepare_kept(c, sql).value();
        auto unbound = again.step();
        EXPECT_TRUE(unbound && !*unbound) << "bindings left from the last use";
        again.reset();
        ASSERT_TRUE(again.bind(std::int64_t { 1 }, from));
        EXPECT_EQ(ids_from(again, 10).front(), from);
    }
}

// A kept statement left in the middle of its rows must not keep its read open: a checkpoint that truncates the
// log would wait for that reader.
TEST(Connection, AKeptStatementLeftMidwayHoldsNoRead)
{
    TestDb test;
    {
        auto statement = db::Statement::prepare_kept(test.connection(), "SELECT id FROM categories").value();
        EXPECT_EQ(ids_from(statement, 1).size(), 1u);
    }
    auto other = TestDb::open_or_die(test.path());
    ASSERT_TRUE(other.execute_batch("CREATE TABLE probe (x); INSERT INTO probe VALUES (1);"));
    auto busy = db::query_value<std::int64_t>(other, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(busy) << busy.error().message();
    EXPECT_EQ(*busy, 0);
}

}
