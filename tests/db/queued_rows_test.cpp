#include "db/queued_rows.hpp"

#include <string>

#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "support/test_db.hpp"

namespace {

// The rows come back in the order they were added, with the types they were given: texts exactly as held (an
// inner NUL, multi-byte characters, empty), NULLs for absent values, integers whole.
TEST(QueuedRows, AStatementReadsTheRowsInTheirOrderWithTheirTypes)
{
    TestDb test;
    auto& c = test.connection();
    const std::string with_nul("a\0b", 3);
    const std::string accented = "Café Zoë";
    const std::optional<std::string> absent;
    const std::optional<std::int64_t> some = 7;
    db::QueuedRows rows(3);
    rows.add(std::int64_t { 1 }, with_nul, absent);
    rows.add(std::int64_t { -9'007'199'254'740'993 }, accented, some);
    rows.add(true, std::string(), std::nullopt);

    auto statement = db::Statement::prepare(c,
        "SELECT typeof(v0) || ':' || v0 || ':' || typeof(v1) || ':' || length(CAST(v1 AS BLOB)) || ':' || hex(v1) "
        "|| ':' || typeof(v2) || ':' || typeof(v3) FROM queued_rows(?1) ORDER BY rowid");
    ASSERT_TRUE(statement) << statement.error().message();
    ASSERT_TRUE(statement->bind_rows(1, rows));
    std::vector<std::string> read;
    while (statement->step().value())
        read.push_back(statement->row().get<std::string>(0));
    EXPECT_EQ(read,
        (std::vector<std::string> { "integer:1:text:3:610062:null:null",
            "integer:-9007199254740993:text:10:436166C3A9205A6FC3AB:integer:null", "integer:1:text:0::null:null" }));

    // Without rows bound, the table is empty.
    auto unbound = db::query_value<std::int64_t>(c, "SELECT count(*) FROM queued_rows(?1)", std::int64_t { 5 });
    ASSERT_TRUE(unbound) << unbound.error().message();
    EXPECT_EQ(*unbound, 0);
}

// Only statements of our own read the table: never through a view or a trigger, as a file's schema could hold.
TEST(QueuedRows, ViewsAndTriggersCannotReadTheRows)
{
    TestDb test;
    auto& c = test.connection();
    ASSERT_TRUE(c.execute_batch("CREATE VIEW leaked AS SELECT v0 FROM queued_rows(NULL)"));
    auto through_view = db::query_value<std::int64_t>(c, "SELECT count(*) FROM leaked");
    ASSERT_FALSE(through_view);
    EXPECT_NE(through_view.error().message().find("unsafe use of virtual table"), std::string::npos)
        << through_view.error().message();
}

}
