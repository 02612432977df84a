#include "db/queued_rows.hpp"

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/mman.h>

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

// A queue written in batches, as the writers use it: it grows while rows are added, and after each write it is
// cleared and filled again, with fewer rows and then with more than before. Each write holds exactly the rows added
// since the last one, every kind of value as it was given, and nothing left over from an earlier, longer batch.
TEST(QueuedRows, EachWriteOfAReusedQueueHoldsTheRowsAddedSinceTheLastOne)
{
    TestDb test;
    auto& c = test.connection();
    ASSERT_TRUE(c.execute_batch("CREATE TABLE written(a, b, c, d, e, f, g, h)"));
    auto insert = db::Statement::prepare(
        c, "INSERT INTO written SELECT v0, v1, v2, v3, v4, v5, v6, v7 FROM queued_rows(?1) ORDER BY rowid");
    ASSERT_TRUE(insert) << insert.error().message();

    const std::string wide = "Zoë café, ümlaut ß";
    constexpr int ROWS = 5 + 3 + 9;
    std::vector<std::string> texts;
    std::vector<std::optional<std::string>> maybe_texts;
    for (int i = 0; i < ROWS; ++i) {
        texts.push_back("row " + std::to_string(i));
        maybe_texts.push_back(i % 2 ? std::optional<std::string>("odd " + std::to_string(i)) : std::nullopt);
    }
    std::vector<std::string> expected;
    db::QueuedRows rows(8);
    int next = 0;
    for (int batch : { 5, 3, 9 }) {
        for (int k = 0; k < batch; ++k, ++next) {
            const int i = next;
            std::optional<std::int64_t> maybe_number;
            if (i % 3 != 0)
                maybe_number = -i;
            rows.add(std::int64_t { i }, texts[i], maybe_texts[i], i % 3 == 0, maybe_number, std::nullopt,
                std::string_view(wide).substr(static_cast<std::size_t>(i % 3)), i * -1000);
            expected.push_back(std::to_string(i) + "|'" + texts[i] + "'|"
                + (maybe_texts[i] ? "'" + *maybe_texts[i] + "'" : "NULL") + "|" + (i % 3 == 0 ? "1" : "0") + "|"
                + (maybe_number ? std::to_string(*maybe_number) : "NULL") + "|NULL|'"
                + wide.substr(static_cast<std::size_t>(i % 3)) + "'|" + std::to_string(i * -1000));
        }
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(batch));
        ASSERT_TRUE(insert->write_rows(rows));
        rows.clear();
        EXPECT_EQ(rows.size(), 0U);
    }
    // A cleared queue is an empty table.
    ASSERT_TRUE(insert->write_rows(rows));

    auto read = db::query_all(c,
        "SELECT quote(a) || '|' || quote(b) || '|' || quote(c) || '|' || quote(d) || '|' || quote(e) || '|' || "
        "quote(f) || '|' || quote(g) || '|' || quote(h) FROM written ORDER BY rowid",
        [](db::Row& row) { return row.get<std::string>(0); });
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, expected);
}

// A text longer than SQLite takes is refused as too big, not cut short or read: one whose length still fits an
// int, the first length past an int, and one longer still. The texts view memory that is reserved, never touched.
TEST(QueuedRows, ATextTooLongForSqliteIsRefused)
{
    const std::size_t reserved = (std::size_t { 1 } << 31) + 4096;
    void* memory = mmap(nullptr, reserved, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const auto* start = static_cast<const char*>(memory);

    TestDb test;
    auto& c = test.connection();
    for (std::size_t length : { std::size_t { 1'500'000'000 }, std::size_t { INT_MAX } + 1, reserved }) {
        SCOPED_TRACE(length);
        db::QueuedRows rows(2);
        rows.add(std::int64_t { 1 }, std::string_view(start, length));
        auto statement = db::Statement::prepare(c, "SELECT v0, v1 IS NULL FROM queued_rows(?1)");
        ASSERT_TRUE(statement) << statement.error().message();
        ASSERT_TRUE(statement->bind_rows(1, rows));
        auto stepped = statement->step();
        ASSERT_FALSE(stepped);
        EXPECT_EQ(stepped.error().sqlite_code(), SQLITE_TOOBIG) << stepped.error().message();
    }
    munmap(memory, reserved);
}

}
