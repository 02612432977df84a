#include "repositories/transaction_repo.hpp"

#include <gtest/gtest.h>

#include <tuple>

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

TEST(SplitCategoryIds, SkipsPiecesThatDoNotParse)
{
    EXPECT_EQ(parse_split_category_ids(std::string("12, 5,,x,-3")), (std::vector<std::int64_t> { 12, 5, -3 }));
    EXPECT_EQ(parse_split_category_ids(std::nullopt), (std::vector<std::int64_t> {}));
}

}
