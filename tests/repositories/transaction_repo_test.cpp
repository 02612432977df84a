#include "repositories/transaction_repo.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "repositories/transaction_split_repo.hpp"
#include "support/ledger_rows.hpp"
#include "support/test_db.hpp"
#include "support/transaction_text.hpp"

namespace {

class TransactionRepo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(c().execute_batch(R"(
            INSERT INTO persons (id, name) VALUES (2, 'Sam');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Joint', 'current');
        )"));
    }

    db::Connection& c() { return m_db.connection(); }

    std::int64_t insert(std::int64_t person, const char* date, const char* effective, std::int64_t amount = 100)
    {
        return transaction_repo::insert_transaction(
            c(), entered_transaction(person, 1, date, effective, "outflow", 2, amount))
            .value();
    }

    std::vector<std::int64_t> ids(const Result<std::vector<Transaction>>& rows)
    {
        EXPECT_TRUE(rows);
        std::vector<std::int64_t> out;
        for (const auto& row : *rows)
            out.push_back(row.id);
        return out;
    }

    TestDb m_db;
};

TEST_F(TransactionRepo, MonthsAndYearsSelectByEffectiveDateAndOrderByBookingDate)
{
    auto late = insert(1, "2025-01-29", "2025-02-01");
    auto feb_a = insert(1, "2025-02-03", "2025-02-01");
    auto feb_b = insert(1, "2025-02-03", "2025-02-01");
    insert(2, "2025-02-04", "2025-02-01");
    auto jan = insert(1, "2025-01-05", "2025-01-01");

    using transaction_repo::list_transactions_for_month;
    EXPECT_EQ(ids(list_transactions_for_month(c(), 1, 2025, 2)), (std::vector { feb_b, feb_a, late }));
    EXPECT_EQ(ids(list_transactions_for_month(c(), 1, 2025, 1)), (std::vector { jan }));
    EXPECT_EQ(ids(list_transactions_for_month(c(), 1, 2025, 13)), (std::vector<std::int64_t> {}));
    EXPECT_EQ(ids(list_transactions_for_month(c(), 1, 2025, 0)), (std::vector<std::int64_t> {}));
    EXPECT_EQ(
        ids(transaction_repo::list_transactions_for_year(c(), 1, 2025)), (std::vector { feb_b, feb_a, late, jan }));
    EXPECT_EQ(ids(transaction_repo::list_recent_transactions(c(), 1, 0)), (std::vector<std::int64_t> {}));
    EXPECT_EQ(ids(transaction_repo::list_recent_transactions(c(), 1, -1)).size(), 4u);
    EXPECT_EQ(ids(transaction_repo::list_recent_transactions(c(), 1, 2)), (std::vector { feb_b, feb_a }));
    EXPECT_EQ(transaction_repo::get_transaction(c(), 4).value()->person_id, 2);
    EXPECT_EQ(transaction_repo::get_transaction(c(), 99).value(), std::nullopt);
}

// A period is the range of effective dates from its prefix to the least text above it; the edges of a month and of
// a year, where the last digit of the prefix rolls over, hold each row in exactly one period.
TEST_F(TransactionRepo, PeriodsMeetAtTheirEdgesWithoutGapOrOverlap)
{
    auto august = insert(1, "2025-08-31", "2025-08-31");
    auto september_first = insert(1, "2025-09-01", "2025-09-01");
    auto september_last = insert(1, "2025-09-30", "2025-09-30");
    auto october = insert(1, "2025-10-01", "2025-10-01");
    auto december = insert(1, "2025-12-31", "2025-12-31");
    auto january = insert(1, "2026-01-01", "2026-01-01");
    insert(2, "2025-09-15", "2025-09-15");

    using transaction_repo::list_transactions_for_month;
    const std::tuple<int, int, std::vector<std::int64_t>> months[] = {
        { 2025, 8, { august } },
        { 2025, 9, { september_last, september_first } },
        { 2025, 10, { october } },
        { 2025, 11, {} },
        { 2025, 12, { december } },
        { 2026, 1, { january } },
    };
    for (const auto& [year, month, expected] : months) {
        SCOPED_TRACE(testing::Message() << year << "-" << month);
        EXPECT_EQ(ids(list_transactions_for_month(c(), 1, year, month)), expected);
    }
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_year(c(), 1, 2025)),
        (std::vector { december, october, september_last, september_first, august }));
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_year(c(), 1, 2026)), (std::vector { january }));
}

// The lists keep their statements prepared between calls: every call reads the ledger as it is then, with its own
// profile and period, and a split part added in between is in the next answer.
TEST_F(TransactionRepo, PeriodListsReadTheLedgerAsItIsAtEveryCall)
{
    auto first = insert(1, "2025-03-01", "2025-03-01", 300);
    auto month = [&] { return transaction_repo::list_transactions_for_month(c(), 1, 2025, 3).value(); };
    ASSERT_EQ(month().size(), 1u);
    EXPECT_FALSE(month()[0].has_splits);

    auto second = insert(1, "2025-03-02", "2025-03-01", 200);
    ASSERT_TRUE(db::execute(c(),
        "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, 3, 100), (?1, 5, 200)",
        first));
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_month(c(), 2, 2025, 3)), (std::vector<std::int64_t> {}));
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_year(c(), 1, 2025)), (std::vector { second, first }));
    auto listed = month();
    ASSERT_EQ(ids(listed), (std::vector { second, first }));
    EXPECT_FALSE(listed[0].has_splits);
    EXPECT_EQ(listed[0].split_category_ids, (std::vector<std::int64_t> {}));
    EXPECT_TRUE(listed[1].has_splits);
    EXPECT_EQ(listed[1].split_category_ids, (std::vector<std::int64_t> { 3, 5 }));
}

TEST_F(TransactionRepo, ComputedSplitFieldsAndTheJsonForm)
{
    auto plain = insert(1, "2025-03-01", "2025-03-01");
    auto split = insert(1, "2025-03-02", "2025-03-01", 300);
    ASSERT_TRUE(db::execute(c(),
        "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, 5, 100), (?1, 3, 100), "
        "(?1, 5, 100)",
        split));

    auto row = transaction_repo::get_transaction(c(), plain).value().value();
    EXPECT_EQ(to_json_text(row),
        stored_transaction_text(
            { .date = "2025-03-01", .effective_date = "2025-03-01", .category_id = 2, .amount = 100 }));
    auto with_splits = transaction_repo::get_transaction(c(), split).value().value();
    EXPECT_TRUE(with_splits.has_splits);
    EXPECT_EQ(with_splits.split_category_ids, (std::vector<std::int64_t> { 5, 3, 5 }));
    // The month and year lists read the parts of the whole period at once; they answer what the single read does.
    for (const auto& listed : { transaction_repo::list_transactions_for_month(c(), 1, 2025, 3).value(),
             transaction_repo::list_transactions_for_year(c(), 1, 2025).value() }) {
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(to_json_text(listed[0]), to_json_text(with_splits));
        EXPECT_EQ(to_json_text(listed[1]), to_json_text(row));
    }
    EXPECT_TRUE(transaction_split_repo::query_has_splits(c(), split).value());
    EXPECT_FALSE(transaction_split_repo::query_has_splits(c(), plain).value());
    EXPECT_FALSE(transaction_split_repo::query_has_splits(c(), 999).value());
    auto splits = transaction_split_repo::list_splits(c(), split).value();
    ASSERT_EQ(splits.size(), 3u);
    EXPECT_EQ(to_json_text(splits[1]), R"({"id":2,"transaction_id":2,"category_id":3,"amount":100,"note":null})");
}

// The lists put their rows in order themselves; they must agree with SQLite's own ORDER BY on every text a booking
// date may hold: ties broken by id, a date that is a prefix of another, dates longer than sixteen bytes that share
// their first sixteen, and bytes above ASCII, which sort as unsigned.
TEST_F(TransactionRepo, PeriodListsOrderTheirRowsAsSqliteOrdersTheBookingDates)
{
    const char* dates[] = { "2025-03-10", "2025-03-09", "2025-03-10", "2025-03-1", "2025-03-10 23:59:59.999",
        "2025-03-10 23:59:59.998", "2025-03-10T", "2025-03-1\xC3\xA9", "2025-03-10 23:59:59.999", "2025-03-1",
        "2025-03-0", "2025-03-10\x7F", "", "2025-03-10 23:59:59" };
    for (const char* date : dates)
        insert(1, date, "2025-03-01");
    insert(2, "2025-03-10", "2025-03-01");
    auto expected = db::query_all(c(),
        "SELECT id FROM transactions WHERE person_id = 1 AND effective_date >= '2025-03' "
        "AND effective_date < '2025-04' ORDER BY date DESC, id DESC",
        [](db::Row& row) { return row.get<std::int64_t>(0); });
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->size(), std::size(dates));
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_month(c(), 1, 2025, 3)), *expected);
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_year(c(), 1, 2025)), *expected);
}

// A period's split parts are read either along the range of its rows' ids or, when those ids lie far apart, by
// joining its rows; both must give every row exactly its own parts in their order, and nothing of the other
// profile's split transactions whose ids lie among them.
TEST_F(TransactionRepo, PeriodListsGiveEachRowItsOwnPartsWhereverTheirIdsLie)
{
    auto add_parts = [&](std::int64_t transaction, const char* values) {
        ASSERT_TRUE(c().execute_batch("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES "
            + text::format(values, transaction, transaction)));
    };
    // March: ids side by side, the other profile's split transaction among them.
    auto march_split = insert(1, "2025-03-03", "2025-03-01", 300);
    auto theirs = insert(2, "2025-03-03", "2025-03-01", 300);
    auto march_plain = insert(1, "2025-03-04", "2025-03-01");
    auto march_late_split = insert(1, "2025-03-02", "2025-03-01", 300);
    add_parts(march_split, "({}, 5, 100), ({}, 3, 200)");
    add_parts(theirs, "({}, 4, 100), ({}, 4, 200)");
    add_parts(march_late_split, "({}, 3, 150), ({}, 2, 150)");
    // April: two rows whose ids lie far apart, with many rows of another month and a split one between them.
    auto april_split = insert(1, "2025-04-05", "2025-04-01", 300);
    for (int i = 0; i < 40; ++i)
        insert(1, "2025-05-05", "2025-05-01");
    auto between = insert(1, "2025-05-06", "2025-05-01", 300);
    add_parts(between, "({}, 4, 100), ({}, 4, 200)");
    auto april_plain = insert(1, "2025-04-06", "2025-04-01");
    add_parts(april_split, "({}, 2, 100), ({}, 5, 200)");

    struct Case {
        int month;
        std::vector<std::int64_t> listed;
    };
    const Case cases[] = {
        { 3, { march_plain, march_split, march_late_split } },
        { 4, { april_plain, april_split } },
    };
    for (const Case& period : cases) {
        SCOPED_TRACE(period.month);
        auto listed = transaction_repo::list_transactions_for_month(c(), 1, 2025, period.month);
        ASSERT_EQ(ids(listed), period.listed);
        // The single read finds a transaction's parts by its own id.
        for (const Transaction& row : *listed)
            EXPECT_EQ(to_json_text(row), to_json_text(transaction_repo::get_transaction(c(), row.id).value().value()));
    }
    auto march = transaction_repo::list_transactions_for_month(c(), 1, 2025, 3).value();
    EXPECT_EQ(march[1].split_category_ids, (std::vector<std::int64_t> { 5, 3 }));
    EXPECT_EQ(march[2].split_category_ids, (std::vector<std::int64_t> { 3, 2 }));
    EXPECT_FALSE(march[0].has_splits);
}

// A value that cannot be read fails the list with the error of the first such row in the list's order, whichever
// row the ledger stores first, and a part fails it only when it is a part of one of the list's rows.
TEST_F(TransactionRepo, AnUnreadableValueFailsAPeriodListWithTheErrorOfTheFirstRowListed)
{
    auto listed_last = insert(1, "2025-03-01", "2025-03-01");
    auto listed_first = insert(1, "2025-03-20", "2025-03-01");
    auto theirs = insert(2, "2025-03-05", "2025-03-01");
    auto plain = insert(1, "2025-03-10", "2025-03-01");
    ASSERT_TRUE(c().execute_batch("PRAGMA foreign_keys = OFF;"
        + text::format(
            "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES ({}, 'x', 1);", theirs)));
    EXPECT_EQ(ids(transaction_repo::list_transactions_for_month(c(), 1, 2025, 3)),
        (std::vector { listed_first, plain, listed_last }));

    auto message = [&]() -> std::string {
        auto listed = transaction_repo::list_transactions_for_month(c(), 1, 2025, 3);
        if (listed)
            return "listed";
        return std::string(listed.error().message());
    };
    ASSERT_TRUE(db::execute(c(), "UPDATE transactions SET category_id = 'x' WHERE id = ?1", plain));
    EXPECT_EQ(message(), "Invalid column type Text at index 7 (category_id), expected Integer");
    ASSERT_TRUE(db::execute(c(), "UPDATE transactions SET counterparty = x'00' WHERE id = ?1", listed_last));
    ASSERT_TRUE(db::execute(c(), "UPDATE transactions SET category_id = 2 WHERE id = ?1", plain));
    EXPECT_EQ(message(), "Invalid column type Blob at index 14 (counterparty), expected Text");
    ASSERT_TRUE(db::execute(c(), "UPDATE transactions SET description = x'00' WHERE id = ?1", listed_first));
    EXPECT_EQ(message(), "Invalid column type Blob at index 9 (description), expected Text");
    EXPECT_EQ(transaction_repo::list_transactions_for_year(c(), 1, 2025).error().message(),
        "Invalid column type Blob at index 9 (description), expected Text");

    ASSERT_TRUE(c().execute_batch("UPDATE transactions SET description = NULL, counterparty = NULL;"
        + text::format(
            "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES ({}, 'y', 1);", plain)));
    EXPECT_EQ(message(), "Invalid column type Text at index 1 (category_id), expected Integer");
    EXPECT_EQ(transaction_repo::list_transactions_for_month(c(), 2, 2025, 3).error().message(),
        "Invalid column type Text at index 1 (category_id), expected Integer");
}

TEST(SplitCategoryIds, SkipsPiecesThatDoNotParse)
{
    EXPECT_EQ(parse_split_category_ids(std::string("12, 5,,x,-3")), (std::vector<std::int64_t> { 12, 5, -3 }));
    EXPECT_EQ(parse_split_category_ids(std::nullopt), (std::vector<std::int64_t> {}));
}

}
