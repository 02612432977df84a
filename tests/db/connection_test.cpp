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

}
