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
              R"("payer_name":"Sam","full_amount":1001,"split_ratio":0.5,"payer_share":501,"other_share":500,"paid_from_account":null,"counterparty":null,)"
              R"("shares":[{"person_id":1,"share":500},{"person_id":2,"share":501}]},)"
              R"({"transaction_id":)"
            + std::to_string(returned)
            + R"(,"date":"2025-03-05","description":null,"category_name":"Huishouden","payer_person_id":1,)"
              R"("payer_name":"Me","full_amount":-1001,"split_ratio":0.5,"payer_share":-501,"other_share":-500,"paid_from_account":null,"counterparty":null,)"
              R"("shares":[{"person_id":1,"share":-501},{"person_id":2,"share":-500}]}])"));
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
    // Categories of Sam that no other profile has: the household has said nothing more than Sam's ratio.
    sql(R"(
        INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
            VALUES (11, 2, 'Sport', 'outflow', 'shared', 0.5);
    )");
    // Sam alone pays 8000 at ratio 0.25 and 6000 + 1001 at ratio 0.5, 15001 in all. Per row, Sam bears the
    // ratio and Me and Lotte each half of the rest:
    //   8000 at 0.25: Sam 2000,  Me and Lotte 8000 * 0.75 / 2 = 3000 each
    //   6000 at 0.5:  Sam 3000,  Me and Lotte 6000 * 0.5 / 2  = 1500 each
    //   1001 at 0.5:  Sam 500.5, Me and Lotte 1001 * 0.5 / 2  = 250.25 each
    // Sam 5500.5 rounds to 5501, Me and Lotte 4750.25 to 4750; 5501 + 4750 + 4750 = 15001, the month's total.
    // Balances: Sam 15001 - 5501 = 9500, Me and Lotte -4750 each.
    add({ .person_id = 2, .category_id = 11, .amount = 6000, .date = "2025-03-03" });
    add({ .person_id = 2, .category_id = SHARED_QUARTER, .amount = 8000, .date = "2025-03-04" });
    add({ .person_id = 2, .category_id = 11, .amount = 1001, .date = "2025-03-05" });

    EXPECT_EQ(settlements(),
        ok("[" + balance(1, "Me", 0, 4750, -4750) + "," + balance(2, "Sam", 15001, 5501, 9500) + ","
            + balance(3, "Lotte", 0, 4750, -4750) + "]"));
}

TEST_F(Settlement, FairSharesDoNotHangOnTheOrderOfThePayersRows)
{
    // The same two rows of Me at different ratios, in categories of Me's own that Sam has no namesake of, entered
    // in both orders, settle the same: Me bears 1000 * 0.5 + 2000 * 0.25 = 1000, Sam 500 + 1500 = 2000.
    sql(R"(INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
               VALUES (11, 1, 'Vakantie', 'outflow', 'shared', 0.25))");
    constexpr std::int64_t OWN_QUARTER = 11;
    for (bool quarter_first : { false, true }) {
        SCOPED_TRACE(quarter_first ? "quarter first" : "half first");
        sql("DELETE FROM transactions");
        if (quarter_first)
            add({ .person_id = 1, .category_id = OWN_QUARTER, .amount = 2000 });
        add({ .person_id = 1, .category_id = SHARED_HALF, .amount = 1000 });
        if (!quarter_first)
            add({ .person_id = 1, .category_id = OWN_QUARTER, .amount = 2000 });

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

namespace {

// A shared cost among the profiles of a household: who shares a row is read from the profiles' own categories of
// the same group and name, each sharer bearing the row in proportion to its own category's ratio.
struct SharingCase {
    const char* name;
    // Two profiles, or three with profile 3 "Lotte".
    int profiles;
    // Categories from id 11 on, inserted as given.
    const char* categories;
    struct Payment {
        std::int64_t person_id;
        std::int64_t category_id;
        std::int64_t amount;
        bool is_refund = false;
        // Split parts (category, amount); none: the row counts whole.
        std::vector<std::pair<std::int64_t, std::int64_t>> parts = {};
    };
    std::vector<Payment> payments;
    // Per profile in order: paid, fair share, balance.
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> balances;
    // Per item in answer order (the first payment first): payer share, other share, and each sharer's share.
    struct ItemShares {
        std::int64_t payer_share;
        std::int64_t other_share;
        std::vector<std::pair<std::int64_t, std::int64_t>> shares;
    };
    std::vector<ItemShares> items;
};

void PrintTo(const SharingCase& sharing, std::ostream* out)
{
    *out << sharing.name;
}

class SharedAmongProfiles : public ::testing::TestWithParam<SharingCase>, public DispatchDb { };

TEST_P(SharedAmongProfiles, EachSharerBearsItsWeightOfTheRow)
{
    const auto& sharing = GetParam();
    sql(TWO_PROFILES_WITH_ACCOUNTS);
    if (sharing.profiles == 3)
        sql(R"(
            INSERT INTO persons (id, name) VALUES (3, 'Lotte');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (3, 3, 'Lotte', 'current');
        )");
    sql(sharing.categories);
    // Each payment a day earlier than the one before, so that the items come in the order of the payments.
    int day = 28;
    for (const auto& payment : sharing.payments) {
        auto date = "2025-03-" + std::to_string(day--);
        auto transaction = entered_transaction(
            payment.person_id, payment.person_id, date, "2025-03-01", "outflow", payment.category_id, payment.amount);
        transaction.is_refund = payment.is_refund;
        auto id = f.insert_transaction(transaction);
        for (const auto& [category, amount] : payment.parts)
            add_split(id, category, amount);
    }

    auto balances = answer_value(f.call("get_settlements", R"({"year":2025,"month":3})"));
    ASSERT_EQ(balances.size(), sharing.balances.size()) << balances;
    for (std::size_t index = 0; index < balances.size(); ++index) {
        SCOPED_TRACE("profile " + balances[index]["person_name"].get<std::string>());
        const auto& [paid, fair, balance] = sharing.balances[index];
        EXPECT_EQ(balances[index]["total_paid"], paid);
        EXPECT_EQ(balances[index]["fair_share"], fair);
        EXPECT_EQ(balances[index]["balance"], balance);
    }

    auto items = answer_value(f.call("get_settlement_items", R"({"year":2025,"month":3})"));
    ASSERT_EQ(items.size(), sharing.items.size()) << items;
    for (std::size_t index = 0; index < items.size(); ++index) {
        SCOPED_TRACE("item " + std::to_string(index));
        const auto& expected = sharing.items[index];
        EXPECT_EQ(items[index]["payer_share"], expected.payer_share);
        EXPECT_EQ(items[index]["other_share"], expected.other_share);
        std::vector<std::pair<std::int64_t, std::int64_t>> shares;
        for (const auto& share : items[index]["shares"])
            shares.emplace_back(share["person_id"].get<std::int64_t>(), share["share"].get<std::int64_t>());
        EXPECT_EQ(shares, expected.shares);
    }
}

const SharingCase SHARING_CASES[] = {
    { .name = "EnergyOfTheCoupleOnly",
        // Lotte's "Energie" serves income, so it is not the couple's category.
        .profiles = 3,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Energie', 'outflow', 'shared', 0.6), (12, 2, 'Energie', 'outflow', 'shared', 0.4),
                       (13, 3, 'Energie', 'inflow', 'shared', 0.5);)",
        .payments = { { .person_id = 2, .category_id = 12, .amount = 10000 } },
        .balances = { { 0, 6000, -6000 }, { 10000, 4000, 6000 }, { 0, 0, 0 } },
        .items = { { 4000, 6000, { { 1, 6000 }, { 2, 4000 } } } } },
    { .name = "GroceriesOfAllThreeByNameAsMatched",
        // Sam's category is written in capitals and Lotte's is archived: both are still the same groceries.
        .profiles = 3,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Boodschappen samen', 'outflow', 'shared', 0.45),
                       (12, 2, 'BOODSCHAPPEN  Samen', 'outflow', 'shared', 0.45);
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio, deleted_at)
                VALUES (13, 3, 'boodschappen samen', 'outflow', 'shared', 0.1, '2025-01-01 00:00:00');)",
        .payments = { { .person_id = 1, .category_id = 11, .amount = 10000 } },
        .balances = { { 10000, 4500, 5500 }, { 0, 4500, -4500 }, { 0, 1000, -1000 } },
        .items = { { 4500, 5500, { { 1, 4500 }, { 2, 4500 }, { 3, 1000 } } } } },
    { .name = "TwoProfilesAtSeventyThirty",
        .profiles = 2,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Huur', 'outflow', 'shared', 0.7), (12, 2, 'Huur', 'outflow', 'shared', 0.3);)",
        .payments = { { .person_id = 1, .category_id = 11, .amount = 10001 },
            { .person_id = 2, .category_id = 12, .amount = 5000 } },
        // Me bears 7000.7 + 3500 = 10500.7, Sam 3000.3 + 1500 = 4500.3: 10501 and 4500.
        .balances = { { 10001, 10501, -500 }, { 5000, 4500, 500 } },
        .items = { { 7001, 3000, { { 1, 7001 }, { 2, 3000 } } }, { 1500, 3500, { { 1, 3500 }, { 2, 1500 } } } } },
    { .name = "TwoProfilesAtHalfEach",
        .profiles = 2,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Huur', 'outflow', 'shared', 0.5), (12, 2, 'Huur', 'outflow', 'shared', 0.5);)",
        .payments = { { .person_id = 2, .category_id = 12, .amount = 1001 } },
        // The item rounds the payer's half up; the month gives the cent of a tie to the profile made first.
        .balances = { { 0, 501, -501 }, { 1001, 500, 501 } },
        .items = { { 501, 500, { { 1, 500 }, { 2, 501 } } } } },
    { .name = "ACategoryOnlyThePayerHas",
        // Nobody else has "Hobby": the payer bears its ratio and the others the rest in equal parts.
        .profiles = 3,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Hobby', 'outflow', 'shared', 0.5);)",
        .payments = { { .person_id = 1, .category_id = 11, .amount = 9001 } },
        .balances = { { 9001, 4501, 4500 }, { 0, 2250, -2250 }, { 0, 2250, -2250 } },
        .items = { { 4501, 4500, { { 1, 4501 }, { 2, 2250 }, { 3, 2250 } } } } },
    { .name = "ASplitPartUnderItsOwnCategory",
        // Only the part in the groceries counts, among the three that share them; the personal part not at all.
        .profiles = 3,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 2, 'Boodschappen', 'outflow', 'shared', 0.45),
                       (12, 1, 'Boodschappen', 'outflow', 'shared', 0.45),
                       (13, 3, 'Boodschappen', 'outflow', 'shared', 0.1);)",
        .payments = { { .person_id = 2, .category_id = 2, .amount = 3000, .parts = { { 11, 2000 }, { 2, 1000 } } } },
        .balances = { { 0, 900, -900 }, { 2000, 900, 1100 }, { 0, 200, -200 } },
        .items = { { 900, 1100, { { 1, 900 }, { 2, 900 }, { 3, 200 } } } } },
    { .name = "ARefundIsSharedAsThePaymentWas",
        // -1001 at 0.45/0.45/0.10: -450.45, -450.45, -100.1. The payer's part is rounded on its own (-450); the
        // rest (-551) goes to the others by largest remainder. The month's shares are made whole together.
        .profiles = 3,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Boodschappen', 'outflow', 'shared', 0.45),
                       (12, 2, 'Boodschappen', 'outflow', 'shared', 0.45),
                       (13, 3, 'Boodschappen', 'outflow', 'shared', 0.1);)",
        .payments = { { .person_id = 1, .category_id = 11, .amount = 1001, .is_refund = true } },
        .balances = { { -1001, -450, -551 }, { 0, -451, 451 }, { 0, -100, 100 } },
        .items = { { -450, -551, { { 1, -450 }, { 2, -451 }, { 3, -100 } } } } },
    { .name = "SharersWhoseRatiosAreAllZeroBearEqualParts",
        .profiles = 3,
        .categories = R"(
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio)
                VALUES (11, 1, 'Cadeaus', 'outflow', 'shared', 0.0), (12, 3, 'Cadeaus', 'outflow', 'shared', 0.0);)",
        .payments = { { .person_id = 3, .category_id = 12, .amount = 5000 } },
        .balances = { { 0, 2500, -2500 }, { 0, 0, 0 }, { 5000, 2500, 2500 } },
        .items = { { 2500, 2500, { { 1, 2500 }, { 3, 2500 } } } } },
};

INSTANTIATE_TEST_SUITE_P(Cases, SharedAmongProfiles, ::testing::ValuesIn(SHARING_CASES),
    [](const ::testing::TestParamInfo<SharingCase>& info) { return std::string(info.param.name); });

}
