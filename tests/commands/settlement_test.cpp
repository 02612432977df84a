#include "services/settlement_service.hpp"

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repositories/transaction_repo.hpp"
#include "support/dispatch.hpp"
#include "support/ledger_rows.hpp"

namespace {

// Categories added on top of the seed (1 to 6, all personal, of profile 1).
constexpr std::int64_t SHARED_HALF = 7; // shared, the payer bears 0.5
constexpr std::int64_t SHARED_QUARTER = 8; // shared, the payer bears 0.25
constexpr std::int64_t SHARED_ARCHIVED = 9; // shared, 0.5, archived
constexpr std::int64_t SHARED_INFLOW = 10; // shared inflow group, 0.5
constexpr std::int64_t PERSONAL = 2; // the seeded "Boodschappen", personal

struct Row {
    std::int64_t person_id;
    std::int64_t category_id;
    std::int64_t amount;
    const char* date = "2025-03-10";
    const char* effective_date = "2025-03-01";
    bool is_refund = false;
    const char* flow_type = "outflow";
    std::optional<std::string> description = std::nullopt;
};

// Profiles 1 "Me" (primary, seeded) and 2 "Sam", each with an account numbered like itself; a third profile is
// added by the tests that need one.
class Settlement : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        sql(TWO_PROFILES_WITH_ACCOUNTS);
        sql(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (7, 1, 'Huishouden', 'outflow', 'shared', 0.5);
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (8, 2, 'Energie', 'outflow', 'shared', 0.25);
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio, deleted_at)
                VALUES (9, 1, 'Oud gedeeld', 'outflow', 'shared', 0.5, '2025-01-01 00:00:00');
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (10, 1, 'Teruggave', 'inflow', 'shared', 0.5);
        )");
    }

    void add_third_profile()
    {
        sql(R"(
            INSERT INTO persons (id, name) VALUES (3, 'Lotte');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (3, 3, 'Lotte', 'current');
        )");
    }

    std::int64_t add(const Row& row)
    {
        auto transaction = entered_transaction(
            row.person_id, row.person_id, row.date, row.effective_date, row.flow_type, row.category_id, row.amount);
        transaction.description = row.description;
        transaction.is_refund = row.is_refund;
        return f.insert_transaction(transaction);
    }

    std::string settlements(std::int32_t year = 2025, std::int32_t month = 3)
    {
        return f.call("get_settlements", nlohmann::json({ { "year", year }, { "month", month } }).dump());
    }

    std::string items(std::int32_t year = 2025, std::int32_t month = 3)
    {
        return f.call("get_settlement_items", nlohmann::json({ { "year", year }, { "month", month } }).dump());
    }
};

std::string balance(std::int64_t id, const char* name, std::int64_t paid, std::int64_t fair, std::int64_t balance)
{
    return R"({"person_id":)" + std::to_string(id) + R"(,"person_name":")" + name + R"(","total_paid":)"
        + std::to_string(paid) + R"(,"fair_share":)" + std::to_string(fair) + R"(,"balance":)" + std::to_string(balance)
        + "}";
}

// The (transaction id, category name, full amount) of each item, in answer order.
std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> item_rows(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(answer);
    EXPECT_TRUE(parsed["ok"].get<bool>()) << answer;
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> rows;
    for (const auto& item : parsed["value"])
        rows.emplace_back(item["transaction_id"].get<std::int64_t>(), item["category_name"].get<std::string>(),
            item["full_amount"].get<std::int64_t>());
    return rows;
}

TEST_F(Settlement, TwoProfilesAtHalfShareSplitTheMonthEvenly)
{
    // Me paid 10000 and Sam 4000 of 14000: each bears 7000, so Me is 3000 ahead and Sam 3000 behind.
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 6000 });
    add({ .person_id = 2, .category_id = SHARED_HALF, .amount = 4000 });
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 4000 });

    EXPECT_EQ(settlements(),
        ok("[" + balance(1, "Me", 10000, 7000, 3000) + "," + balance(2, "Sam", 4000, 7000, -3000) + "]"));
}

TEST_F(Settlement, ItemsCarryThePayersShareRoundedHalfAwayFromZero)
{
    auto bought = add({ .person_id = 2,
        .category_id = SHARED_HALF,
        .amount = 1001,
        .date = "2025-03-20",
        .description = std::string("Markt") });
    auto returned
        = add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 1001, .date = "2025-03-05", .is_refund = true });

    EXPECT_EQ(items(),
        ok(R"([{"transaction_id":)" + std::to_string(bought)
            + R"(,"date":"2025-03-20","description":"Markt","category_name":"Huishouden","payer_person_id":2,)"
              R"("payer_name":"Sam","full_amount":1001,"split_ratio":0.5,"payer_share":501,"other_share":500,"paid_from_account":null,"counterparty":null},)"
              R"({"transaction_id":)"
            + std::to_string(returned)
            + R"(,"date":"2025-03-05","description":null,"category_name":"Huishouden","payer_person_id":1,)"
              R"("payer_name":"Me","full_amount":-1001,"split_ratio":0.5,"payer_share":-501,"other_share":-500,"paid_from_account":null,"counterparty":null}])"));
}

TEST_F(Settlement, OnlySharedRowsOfTheMonthByEffectiveDateCount)
{
    auto shared = add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 1000, .date = "2025-03-30" });
    add({ .person_id = 1, .category_id = PERSONAL, .amount = 9999, .date = "2025-03-29" });
    auto archived = add({ .person_id = 2, .category_id = SHARED_ARCHIVED, .amount = 300, .date = "2025-03-28" });
    auto inflow = add(
        { .person_id = 2, .category_id = SHARED_INFLOW, .amount = 200, .date = "2025-03-27", .flow_type = "inflow" });
    auto refund
        = add({ .person_id = 2, .category_id = SHARED_HALF, .amount = 100, .date = "2025-03-26", .is_refund = true });
    // Booked in March but counted for April, and booked in February but counted for March.
    auto shifted_out = add({ .person_id = 2,
        .category_id = SHARED_HALF,
        .amount = 5000,
        .date = "2025-03-31",
        .effective_date = "2025-04-01" });
    auto shifted_in = add({ .person_id = 1,
        .category_id = SHARED_HALF,
        .amount = 40,
        .date = "2025-02-27",
        .effective_date = "2025-03-01" });

    using Items = std::vector<std::tuple<std::int64_t, std::string, std::int64_t>>;
    EXPECT_EQ(item_rows(items()),
        (Items { { shared, "Huishouden", 1000 }, { archived, "Oud gedeeld", 300 }, { inflow, "Teruggave", 200 },
            { refund, "Huishouden", -100 }, { shifted_in, "Huishouden", 40 } }));
    EXPECT_EQ(item_rows(items(2025, 4)), (Items { { shifted_out, "Huishouden", 5000 } }));

    // Me paid 1040 and Sam 300 + 200 - 100 = 400 of 1440; each bears 720.
    EXPECT_EQ(
        settlements(), ok("[" + balance(1, "Me", 1040, 720, 320) + "," + balance(2, "Sam", 400, 720, -320) + "]"));
}

TEST_F(Settlement, SplitTransactionsCountOnlyThroughTheirSharedParts)
{
    // A personal parent with a shared and a personal part, and a shared parent split into a shared part of another
    // ratio and a personal part: only the two shared parts count, each under its own category and ratio.
    auto personal_parent = add({ .person_id = 1, .category_id = PERSONAL, .amount = 3000, .date = "2025-03-12" });
    add_split(personal_parent, SHARED_HALF, 1000);
    add_split(personal_parent, PERSONAL, 2000);
    auto shared_parent = add({ .person_id = 2, .category_id = SHARED_HALF, .amount = 5000, .date = "2025-03-11" });
    add_split(shared_parent, SHARED_QUARTER, 4000);
    add_split(shared_parent, PERSONAL, 1000);
    // A refund's parts are negative as the refund is.
    auto refund_parent
        = add({ .person_id = 2, .category_id = PERSONAL, .amount = 800, .date = "2025-03-10", .is_refund = true });
    add_split(refund_parent, SHARED_HALF, 800);

    auto answer = nlohmann::json::parse(items());
    ASSERT_EQ(answer["value"].size(), 3u) << answer;
    const auto& first = answer["value"][0];
    EXPECT_EQ(first["transaction_id"], personal_parent);
    EXPECT_EQ(first["category_name"], "Huishouden");
    EXPECT_EQ(first["full_amount"], 1000);
    EXPECT_EQ(first["payer_share"], 500);
    const auto& second = answer["value"][1];
    EXPECT_EQ(second["transaction_id"], shared_parent);
    EXPECT_EQ(second["category_name"], "Energie");
    EXPECT_EQ(second["full_amount"], 4000);
    EXPECT_EQ(second["split_ratio"], 0.25);
    EXPECT_EQ(second["payer_share"], 1000);
    EXPECT_EQ(second["other_share"], 3000);
    const auto& third = answer["value"][2];
    EXPECT_EQ(third["transaction_id"], refund_parent);
    EXPECT_EQ(third["full_amount"], -800);
    EXPECT_EQ(third["payer_share"], -400);

    // Me paid 1000 (bears 500 of it) and Sam 4000 - 800 = 3200. With two profiles the other profile bears what
    // the payer does not: Me = 500 + 4000 * 0.75 + (-800 * 0.5) = 3100, Sam = 500 + 1000 - 400 = 1100.
    EXPECT_EQ(
        settlements(), ok("[" + balance(1, "Me", 1000, 3100, -2100) + "," + balance(2, "Sam", 3200, 1100, 2100) + "]"));
}

TEST_F(Settlement, ThreeProfilesWithOnePayerShareWhatThePayerDoesNotBear)
{
    add_third_profile();
    // Sam alone pays 8000 at ratio 0.25 and 6000 + 1001 at ratio 0.5, 15001 in all. Per row, Sam bears the
    // ratio and Me and Lotte each half of the rest:
    //   8000 at 0.25: Sam 2000,  Me and Lotte 8000 * 0.75 / 2 = 3000 each
    //   6000 at 0.5:  Sam 3000,  Me and Lotte 6000 * 0.5 / 2  = 1500 each
    //   1001 at 0.5:  Sam 500.5, Me and Lotte 1001 * 0.5 / 2  = 250.25 each
    // Sam 5500.5 rounds to 5501, Me and Lotte 4750.25 to 4750; 5501 + 4750 + 4750 = 15001, the month's total.
    // Balances: Sam 15001 - 5501 = 9500, Me and Lotte -4750 each.
    add({ .person_id = 2, .category_id = SHARED_HALF, .amount = 6000, .date = "2025-03-03" });
    add({ .person_id = 2, .category_id = SHARED_QUARTER, .amount = 8000, .date = "2025-03-04" });
    add({ .person_id = 2, .category_id = SHARED_HALF, .amount = 1001, .date = "2025-03-05" });

    EXPECT_EQ(settlements(),
        ok("[" + balance(1, "Me", 0, 4750, -4750) + "," + balance(2, "Sam", 15001, 5501, 9500) + ","
            + balance(3, "Lotte", 0, 4750, -4750) + "]"));
}

TEST_F(Settlement, FairSharesDoNotHangOnTheOrderOfThePayersRows)
{
    // The same two rows of Me at different ratios, entered in both orders, settle the same: Me bears
    // 1000 * 0.5 + 2000 * 0.25 = 1000, Sam 500 + 1500 = 2000.
    for (bool quarter_first : { false, true }) {
        SCOPED_TRACE(quarter_first ? "quarter first" : "half first");
        sql("DELETE FROM transactions");
        if (quarter_first)
            add({ .person_id = 1, .category_id = SHARED_QUARTER, .amount = 2000 });
        add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 1000 });
        if (!quarter_first)
            add({ .person_id = 1, .category_id = SHARED_QUARTER, .amount = 2000 });

        EXPECT_EQ(settlements(),
            ok("[" + balance(1, "Me", 3000, 1000, 2000) + "," + balance(2, "Sam", 0, 2000, -2000) + "]"));
    }
}

TEST_F(Settlement, ASingleProfileBearsItsRatioOfWhatItPaid)
{
    sql("DELETE FROM accounts WHERE id = 2; DELETE FROM categories WHERE person_id = 2; DELETE FROM persons WHERE id = "
        "2");
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 1001 });

    EXPECT_EQ(settlements(), ok("[" + balance(1, "Me", 1001, 501, 500) + "]"));
}

TEST_F(Settlement, AMonthWithoutSharedRowsListsEveryProfileAtZero)
{
    add({ .person_id = 1, .category_id = PERSONAL, .amount = 500 });
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 500, .effective_date = "2025-02-01" });

    EXPECT_EQ(settlements(), ok("[" + balance(1, "Me", 0, 0, 0) + "," + balance(2, "Sam", 0, 0, 0) + "]"));
    EXPECT_EQ(items(), ok("[]"));
    // The month is not checked: an impossible one simply has no rows. The year must still fit 32 bits.
    EXPECT_EQ(items(2025, 13), ok("[]"));
    EXPECT_EQ(f.call("get_settlements", R"({"year":2147483648,"month":3})"),
        R"({"ok":false,"error":"invalid args `year` for command `get_settlements`: invalid value: integer `2147483648`, expected i32"})");
}

TEST_F(Settlement, AShareRatioThatCannotBeReadFailsTheWholeAnswer)
{
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 500 });
    add({ .person_id = 2, .category_id = SHARED_QUARTER, .amount = 500 });
    sql("UPDATE categories SET split_ratio = NULL WHERE id = 8");

    EXPECT_EQ(settlements(),
        R"({"ok":false,"error":{"code":null,"kind":"database","message":"Invalid column type Null at index 8 (split_ratio), expected Real"}})");
    EXPECT_EQ(items(),
        R"({"ok":false,"error":{"code":null,"kind":"database","message":"Invalid column type Null at index 8 (split_ratio), expected Real"}})");
}

}

TEST_F(Settlement, PaymentsBeyondTheRangeOfCentsAreRefusedRatherThanWrapped)
{
    // 2^62 twice is one more than the largest 64-bit count of cents.
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 4611686018427387904 });
    add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 4611686018427387904 });

    EXPECT_EQ(settlements(), R"({"ok":false,"error":{"code":null,"kind":"database","message":"integer overflow"}})");
}

TEST(SettlementRounding, RoundsHalfAwayFromZeroAndSaturates)
{
    struct Case {
        double value;
        std::int64_t cents;
    };
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        { 500.5, 501 },
        { -500.5, -501 },
        { 500.49, 500 },
        { -0.4, 0 },
        { 9223372036854775808.0, MAX },
        { 1e300, MAX },
        { std::numeric_limits<double>::infinity(), MAX },
        { -9223372036854775808.0, MIN },
        { -1e300, MIN },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(settlement_service::round_to_cents(c.value), c.cents);
    }
}
