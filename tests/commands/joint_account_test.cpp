// A couple's household: own accounts, one joint account that both have in their budget, and shared categories.
// What the joint account pays comes from the common pot; each bank line on it is booked once per profile and
// shown once; a profile that keeps an account out of its budget counts none of its rows.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/ing_csv.hpp"

namespace {

using nlohmann::json;

const IngLine ing_line { .default_notes = "Februari" };

constexpr std::int64_t JOINT = 1;
constexpr std::int64_t MY_OWN = 2;
constexpr std::int64_t DAANS_OWN = 3;

// Profile 1 "Me" (seeded) and profile 2 "Daan". Account 1 "Gezamenlijk" is made by Me and linked to Daan, both
// with it in their budget; accounts 2 and 3 are their own. Me shares "Huur" at 0.5 and "Energie" at 0.7, Daan
// "Huur" at 0.5 and "Energie" at 0.3; Daan's first outflow category is his personal "Boodschappen".
class JointAccount : public ::testing::Test, public DispatchDb {
public:
    void SetUp() override
    {
        f.exec(R"(
            INSERT INTO persons (id, name) VALUES (2, 'Daan');
            INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio, sort_order)
                VALUES (101, 1, 'Huur', 'outflow', 'shared', 0.5, 10),
                       (102, 1, 'Energie', 'outflow', 'shared', 0.7, 11),
                       (103, 1, 'Huishouden', 'outflow', 'shared', 0.5, 12),
                       (201, 2, 'Boodschappen', 'outflow', 'personal', 0.5, 1),
                       (202, 2, 'huur ', 'outflow', 'shared', 0.5, 2),
                       (203, 2, 'Energie', 'outflow', 'shared', 0.3, 3),
                       (204, 2, 'Sparen', 'savings_transfer', 'personal', 0.5, 4),
                       (205, 2, 'Salaris', 'inflow', 'personal', 0.5, 5);
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Gezamenlijk', 'current'),
                (2, 1, 'Eigen Me', 'current'), (3, 2, 'Eigen Daan', 'current');
            INSERT INTO person_accounts (person_id, account_id, include_in_budget, role)
                VALUES (1, 1, 1, 'owner'), (2, 1, 1, 'viewer'), (1, 2, 1, 'owner'), (2, 3, 1, 'owner');
            INSERT INTO import_mappings (person_id, counterparty_pattern, category_id)
                VALUES (1, 'verhuurder', 101), (1, 'energiebedrijf', 102);
        )");
    }

    json value(const std::string& answer) { return answer_value(answer); }

    std::string stage(const std::vector<std::string>& lines, std::int64_t person = 1)
    {
        std::string file = ING_HEADER;
        for (const std::string& line : lines)
            file += "\n" + line;
        return value(f.call("parse_csv", json { { "personId", person }, { "csvContent", file } }.dump()))["batch_id"];
    }

    // Stages the lines as the page does: with the account chosen for them.
    std::string stage_on(std::int64_t account, const std::vector<std::string>& lines, std::int64_t person = 1)
    {
        std::string file = ING_HEADER;
        for (const std::string& line : lines)
            file += "\n" + line;
        return value(f.call("parse_csv",
            json { { "personId", person }, { "csvContent", file }, { "accountId", account } }.dump()))["batch_id"];
    }

    json staged(const std::string& batch)
    {
        return value(f.call("get_staged_rows", json { { "batchId", batch } }.dump()));
    }

    std::string commit(const std::string& batch, std::int64_t account = JOINT)
    {
        return f.call("commit_import",
            json { { "batchId", batch }, { "personId", 1 }, { "accountId", account }, { "skipBeforeStart", false } }
                .dump());
    }

    // Stages the lines as Me and commits every confirmed one into the account.
    void import(const std::vector<std::string>& lines, std::int64_t account = JOINT)
    {
        auto answer = commit(stage(lines), account);
        ASSERT_TRUE(value(answer).is_object()) << answer;
    }

    json typed(std::int64_t person, std::int64_t account, const char* date, std::int64_t category, std::int64_t amount,
        const char* flow_type = "outflow", bool is_refund = false)
    {
        json cmd = { { "person_id", person }, { "account_id", account }, { "destination_account_id", nullptr },
            { "date", date }, { "flow_type", flow_type }, { "category_id", category }, { "amount", amount },
            { "description", "Met de hand" }, { "counterparty", nullptr }, { "is_refund", is_refund },
            { "allow_before_start", true } };
        return value(f.call("create_transaction", json { { "cmd", cmd } }.dump()));
    }

    // "name paid/fair/balance" for each profile of the month's settlement.
    std::vector<std::string> balances(std::int32_t month = 2)
    {
        std::vector<std::string> out;
        for (const auto& balance :
            value(f.call("get_settlements", json { { "year", 2024 }, { "month", month } }.dump())))
            out.push_back(balance["person_name"].get<std::string>() + " "
                + std::to_string(balance["total_paid"].get<std::int64_t>()) + "/"
                + std::to_string(balance["fair_share"].get<std::int64_t>()) + "/"
                + std::to_string(balance["balance"].get<std::int64_t>()));
        return out;
    }

    json items(std::int32_t month = 2)
    {
        return value(f.call("get_settlement_items", json { { "year", 2024 }, { "month", month } }.dump()));
    }

    // "payer category amount from-account counterparty" for each item.
    std::vector<std::string> item_lines(std::int32_t month = 2)
    {
        std::vector<std::string> out;
        for (const auto& item : items(month))
            out.push_back(item["payer_name"].get<std::string>() + " " + item["category_name"].get<std::string>() + " "
                + std::to_string(item["full_amount"].get<std::int64_t>()) + " "
                + (item["paid_from_account"].is_null() ? "own" : item["paid_from_account"].get<std::string>()) + " "
                + (item["counterparty"].is_null() ? "-" : item["counterparty"].get<std::string>()));
        return out;
    }

    void set_in_budget(std::int64_t person, std::int64_t account, bool in_budget)
    {
        ASSERT_EQ(
            f.call("set_account_budget_toggle",
                json { { "personId", person }, { "accountId", account }, { "includeInBudget", in_budget } }.dump()),
            OK_NULL);
    }
};

const std::vector<std::string> SETTLED = { "Me 0/0/0", "Daan 0/0/0" };

TEST_F(JointAccount, WhatTheJointAccountPaysSettlesNoOneAndIsShownOnce)
{
    struct Case {
        const char* name;
        std::function<void(JointAccount&)> book;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        { "imported rent at 0.5",
            [](JointAccount& t) { t.import({ ing_line("20240201", "Verhuurder", "Af", "1.150,00") }); },
            { "Me Huur 115000 Gezamenlijk Verhuurder" } },
        { "imported energy at 0.7 and 0.3",
            [](JointAccount& t) { t.import({ ing_line("20240210", "Energiebedrijf", "Af", "98,00") }); },
            { "Me Energie 9800 Gezamenlijk Energiebedrijf" } },
        { "typed rent", [](JointAccount& t) { t.typed(1, JOINT, "2024-02-01", 101, 140000); },
            { "Me Huur 140000 Gezamenlijk -" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.exec("DELETE FROM transactions");
        c.book(*this);
        EXPECT_EQ(balances(), SETTLED);
        EXPECT_EQ(item_lines(), c.items);
    }
    // The partner's copy of an imported line is booked all the same, in his category of the same name.
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(person_id || ':' || category_id) FROM (SELECT person_id, "
                                   "category_id FROM transactions ORDER BY id)"),
        "1:101");
    f.exec("DELETE FROM transactions");
    import({ ing_line("20240201", "Verhuurder", "Af", "1.150,00") });
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(person_id || ':' || category_id) FROM (SELECT person_id, "
                                   "category_id FROM transactions ORDER BY id)"),
        "1:101,2:202");
}

TEST_F(JointAccount, OwnAccountPaymentsSettleBesideTheJointOnesAndFairSharesAddUp)
{
    import({ ing_line("20240201", "Verhuurder", "Af", "1.150,00") });
    // Me paid 10,01 at 0.5 from her own account: the shares of 500.5 each are made whole together, the tie going
    // to the profile made first, so that they add up to 10,01 and the balances to nothing.
    typed(1, MY_OWN, "2024-02-12", 103, 1001);
    EXPECT_EQ(balances(), (std::vector<std::string> { "Me 1001/501/500", "Daan 0/500/-500" }));
    // Daan paid the energy of 98,00 at 0.3 from his own: he bears 29,40, Me 0.7 of it.
    typed(2, DAANS_OWN, "2024-02-14", 203, 9800);
    EXPECT_EQ(balances(), (std::vector<std::string> { "Me 1001/7361/-6360", "Daan 9800/3440/6360" }));
    EXPECT_EQ(item_lines(),
        (std::vector<std::string> {
            "Daan Energie 9800 own -", "Me Huishouden 1001 own -", "Me Huur 115000 Gezamenlijk Verhuurder" }));
}

TEST_F(JointAccount, AnAccountOnlyOneProfileHasInItsBudgetStaysThatProfilesOwn)
{
    set_in_budget(2, JOINT, false);
    import({ ing_line("20240201", "Verhuurder", "Af", "1.150,00") });
    EXPECT_EQ(balances(), (std::vector<std::string> { "Me 115000/57500/57500", "Daan 0/57500/-57500" }));
    EXPECT_EQ(item_lines(), (std::vector<std::string> { "Me Huur 115000 own Verhuurder" }));
}

TEST_F(JointAccount, TheInBudgetSwitchTakesTheAccountOutOfEveryFigureOfTheProfile)
{
    // Daan's rows on the joint account: a tagged expense of 50,00 with its tagged refund of 20,00, a savings
    // transfer of 30,00 toward a goal, and his salary of 100,00; one expense of 5,00 on his own account.
    auto tag = value(
        f.call("create_tag", json { { "personId", 2 }, { "name", "Vakantie" }, { "color", nullptr } }.dump()))["id"];
    for (const auto& row :
        { typed(2, JOINT, "2024-02-05", 201, 5000), typed(2, JOINT, "2024-02-06", 201, 2000, "outflow", true) })
        ASSERT_EQ(f.call("set_transaction_tags", json { { "transactionId", row["id"] }, { "tagIds", { tag } } }.dump()),
            OK_NULL);
    typed(2, JOINT, "2024-02-07", 204, 3000, "savings_transfer");
    typed(2, JOINT, "2024-02-08", 205, 10000, "inflow");
    typed(2, DAANS_OWN, "2024-02-09", 201, 500);

    struct Figure {
        const char* name;
        std::function<std::int64_t(JointAccount&)> read;
        std::int64_t in_budget;
        std::int64_t out_of_budget;
    };
    auto call = [](JointAccount& t, const char* command, json arguments) {
        return t.value(t.f.call(command, arguments.dump()));
    };
    auto category_total = [](const json& totals, std::int64_t category) {
        std::int64_t sum = 0;
        for (const auto& total : totals)
            if (total["category_id"] == category)
                sum += total["total"].get<std::int64_t>();
        return sum;
    };
    const std::vector<Figure> figures = {
        { "monthly expenses",
            [&](JointAccount& t) {
                return call(
                    t, "get_monthly_totals", { { "personId", 2 }, { "year", 2024 }, { "month", 2 } })["expenses"]
                    .get<std::int64_t>();
            },
            3500, 500 },
        { "monthly income",
            [&](JointAccount& t) {
                return call(t, "get_monthly_totals", { { "personId", 2 }, { "year", 2024 }, { "month", 2 } })["income"]
                    .get<std::int64_t>();
            },
            10000, 0 },
        { "yearly savings in February",
            [&](JointAccount& t) {
                return call(t, "get_yearly_totals", { { "personId", 2 }, { "year", 2024 } })["months"][1]["savings"]
                    .get<std::int64_t>();
            },
            3000, 0 },
        { "category total of the month",
            [&](JointAccount& t) {
                return category_total(
                    call(t, "get_category_totals", { { "personId", 2 }, { "year", 2024 }, { "month", 2 } }), 201);
            },
            3500, 500 },
        { "category totals of the year (the planner's spent)",
            [&](JointAccount& t) {
                return category_total(
                    call(t, "get_category_totals_for_year", { { "personId", 2 }, { "year", 2024 } }), 201);
            },
            3500, 500 },
        { "tag spending, refund subtracted",
            [&](JointAccount& t) {
                return call(t, "list_tag_summaries", { { "personId", 2 } })[0]["spent"].get<std::int64_t>();
            },
            3000, 0 },
        { "tagged transactions",
            [&](JointAccount& t) {
                return call(t, "list_tag_summaries", { { "personId", 2 } })[0]["transaction_count"].get<std::int64_t>();
            },
            2, 0 },
        { "goal progress",
            [&](JointAccount& t) {
                return call(t, "get_goal_progress", { { "personId", 2 }, { "categoryId", 204 } }).get<std::int64_t>();
            },
            3000, 0 },
    };
    for (bool in_budget : { true, false }) {
        set_in_budget(2, JOINT, in_budget);
        for (const Figure& figure : figures) {
            SCOPED_TRACE(std::string(figure.name) + (in_budget ? ", in budget" : ", out of budget"));
            EXPECT_EQ(figure.read(*this), in_budget ? figure.in_budget : figure.out_of_budget);
        }
    }
    // The account's own list still shows every row.
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM transactions WHERE person_id = 2 AND account_id = 1"), 4);
}

// A profile unlinked from an account no longer counts its rows on it, in any figure; the rows stay and count again
// once the account is linked again. What the common pot paid stays paid by it: the bank lines the unlinked profile
// was given a copy of, and the payments from an account that its maker and another profile still have.
TEST_F(JointAccount, AnUnlinkLeavesThePastAsItWasAndALinkBringsTheRowsBack)
{
    // Sam is a third profile with an own account; "Huurrekening" (4) is Daan's, linked to Me in her budget. All
    // three share "Supermarkt", at 0.45, 0.45 and 0.10.
    f.exec(R"(
        INSERT INTO persons (id, name) VALUES (3, 'Sam');
        INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio, sort_order)
            VALUES (104, 1, 'Supermarkt', 'outflow', 'shared', 0.45, 13),
                   (206, 2, 'Supermarkt', 'outflow', 'shared', 0.45, 6),
                   (301, 3, 'Supermarkt', 'outflow', 'shared', 0.10, 1);
        INSERT INTO accounts (id, person_id, name, account_type) VALUES (4, 2, 'Huurrekening', 'current'),
            (6, 3, 'Eigen Sam', 'current');
        INSERT INTO person_accounts (person_id, account_id, include_in_budget, role)
            VALUES (2, 4, 1, 'owner'), (1, 4, 1, 'viewer'), (3, 6, 1, 'owner');
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'supermarkt', 104);
    )");
    constexpr std::int64_t RENT_ACCOUNT = 4;
    // January: Me types the rent on Daan's account, imports the joint account's groceries (Daan gets his copy) and
    // Sam buys groceries from his own. February: Daan's tagged expense and a savings transfer toward his goal on
    // the joint account, and an expense from his own.
    typed(1, RENT_ACCOUNT, "2024-01-01", 101, 100000);
    import({ ing_line("20240112", "Supermarkt", "Af", "90,00") });
    typed(3, 6, "2024-01-20", 301, 2000);
    auto tag = value(
        f.call("create_tag", json { { "personId", 2 }, { "name", "Vakantie" }, { "color", nullptr } }.dump()))["id"];
    ASSERT_EQ(
        f.call("set_transaction_tags",
            json { { "transactionId", typed(2, JOINT, "2024-02-05", 201, 5000)["id"] }, { "tagIds", { tag } } }.dump()),
        OK_NULL);
    typed(2, JOINT, "2024-02-07", 204, 3000, "savings_transfer");
    typed(2, DAANS_OWN, "2024-02-09", 201, 500);

    auto call = [this](const char* command, json arguments) { return value(f.call(command, arguments.dump())); };
    auto joined = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& part : parts)
            out += (out.empty() ? "" : " | ") + part;
        return out;
    };
    auto months = [&](std::int64_t person, const char* member) {
        std::string out;
        auto totals = call("get_yearly_totals", { { "personId", person }, { "year", 2024 } });
        for (const auto& month : totals["months"])
            out += (out.empty() ? "" : ",") + std::to_string(month[member].get<std::int64_t>());
        return out;
    };
    auto category_year = [&](std::int64_t person, std::int64_t category) {
        std::int64_t sum = 0;
        for (const auto& total : call("get_category_totals_for_year", { { "personId", person }, { "year", 2024 } }))
            if (total["category_id"] == category)
                sum += total["total"].get<std::int64_t>();
        return std::to_string(sum);
    };
    struct Figure {
        const char* name;
        std::function<std::string()> read;
        // Before the unlink, after it, and once linked again.
        std::array<std::string, 3> expected;
    };
    const std::string settled_january = "Me 0/900/-900 | Daan 0/900/-900 | Sam 2000/200/1800";
    const std::string january_items
        = "Sam Supermarkt 2000 own - | Me Supermarkt 9000 Gezamenlijk Supermarkt | Me Huur 100000 Huurrekening -";
    const std::string daans_months = "9000,5500,0,0,0,0,0,0,0,0,0,0";
    const std::vector<Figure> figures = {
        { "January's settlement", [&] { return joined(balances(1)); },
            { settled_january, settled_january, settled_january } },
        { "January's items", [&] { return joined(item_lines(1)); }, { january_items, january_items, january_items } },
        { "February's settlement", [&] { return joined(balances(2)); },
            { "Me 0/0/0 | Daan 0/0/0 | Sam 0/0/0", "Me 0/0/0 | Daan 0/0/0 | Sam 0/0/0",
                "Me 0/0/0 | Daan 0/0/0 | Sam 0/0/0" } },
        { "Daan's expenses by month", [&] { return months(2, "expenses"); },
            { daans_months, "0,500,0,0,0,0,0,0,0,0,0,0", daans_months } },
        { "Daan's savings by month", [&] { return months(2, "savings"); },
            { "0,3000,0,0,0,0,0,0,0,0,0,0", "0,0,0,0,0,0,0,0,0,0,0,0", "0,3000,0,0,0,0,0,0,0,0,0,0" } },
        { "Daan's groceries of the year (the planner's spent)", [&] { return category_year(2, 206); },
            { "9000", "0", "9000" } },
        { "Daan's personal spending of the year", [&] { return category_year(2, 201); }, { "5500", "500", "5500" } },
        { "Daan's tag spending",
            [&] {
                return std::to_string(call("list_tag_summaries", { { "personId", 2 } })[0]["spent"].get<int>());
            },
            { "5000", "0", "5000" } },
        { "Daan's goal progress",
            [&] {
                return std::to_string(
                    call("get_goal_progress", { { "personId", 2 }, { "categoryId", 204 } }).get<std::int64_t>());
            },
            { "3000", "0", "3000" } },
        { "Me's expenses by month", [&] { return months(1, "expenses"); },
            { "109000,0,0,0,0,0,0,0,0,0,0,0", "109000,0,0,0,0,0,0,0,0,0,0,0", "109000,0,0,0,0,0,0,0,0,0,0,0" } },
        { "rows kept", [&] { return std::to_string(f.query<std::int64_t>("SELECT count(*) FROM transactions")); },
            { "7", "7", "7" } },
    };
    auto check = [&](std::size_t stage, const char* stage_name) {
        for (const Figure& figure : figures) {
            SCOPED_TRACE(std::string(figure.name) + ", " + stage_name);
            EXPECT_EQ(figure.read(), figure.expected[stage]);
        }
    };
    check(0, "before the unlink");
    for (std::int64_t account : { JOINT, RENT_ACCOUNT })
        ASSERT_EQ(f.call("unlink_account_from_profile", json { { "personId", 2 }, { "accountId", account } }.dump()),
            OK_NULL);
    check(1, "unlinked");
    ASSERT_EQ(f.call("link_account_to_profile",
                  json { { "personId", 2 }, { "accountId", JOINT }, { "includeInBudget", true } }.dump()),
        OK_NULL);
    check(2, "linked again");
}

TEST_F(JointAccount, APaymentTypedFirstIsNotBookedAgainByTheImport)
{
    auto rent = typed(1, MY_OWN, "2024-01-31", 101, 115000)["id"].get<std::int64_t>();
    // The file holds the rent twice (one of them next month's, early) and a payment of the same amount to another
    // counterparty: one typed payment answers for one line only, and never for another counterparty.
    f.exec("UPDATE transactions SET counterparty = 'Verhuurder' WHERE id = " + std::to_string(rent));
    auto batch = stage({ ing_line("20240201", "Verhuurder", "Af", "1.150,00"),
        ing_line("20240202", "Verhuurder", "Af", "1.150,00", "Maart"),
        ing_line("20240201", "Garage", "Af", "1.150,00") });
    auto rows = staged(batch);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["duplicate_of_id"], rent);
    EXPECT_EQ(rows[0]["duplicate_is_manual"], true);
    EXPECT_EQ(rows[0]["is_confirmed"], false);
    EXPECT_EQ(rows[1]["duplicate_of_id"], nullptr);
    EXPECT_EQ(rows[1]["is_confirmed"], true);
    EXPECT_EQ(rows[2]["duplicate_of_id"], nullptr);

    // Committed as it stands, the flagged line is matched to the typed rent, which takes its hash: January holds the
    // rent once. A person may still import a flagged line as a payment of its own.
    EXPECT_EQ(commit_counts(commit(batch, MY_OWN)),
        json::parse(R"({"imported":1,"matched":1,"left_out":1,"other_accounts":0})"));
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM transactions WHERE amount = 115000"), 2);
    EXPECT_EQ(f.query<std::string>("SELECT import_hash FROM transactions WHERE id = " + std::to_string(rent)),
        rows[0]["computed_hash"].get<std::string>());

    auto second = typed(1, MY_OWN, "2024-02-01", 101, 115000)["id"].get<std::int64_t>();
    f.exec("UPDATE transactions SET counterparty = 'Verhuurder' WHERE id = " + std::to_string(second));
    auto again = stage({ ing_line("20240201", "Verhuurder", "Af", "1.150,00", "Opnieuw") });
    auto flagged = staged(again)[0];
    EXPECT_EQ(flagged["duplicate_is_manual"], true);
    json patch = { { "id", flagged["id"] }, { "flow_type", "outflow" }, { "category_id", 101 },
        { "is_confirmed", true }, { "is_refund", false } };
    auto confirmed = value(f.call("set_staged_rows", json { { "batchId", again }, { "patches", { patch } } }.dump()));
    EXPECT_EQ(confirmed[0]["is_confirmed"], true);
    EXPECT_EQ(imported_of(commit(again, MY_OWN)), 1);
}

TEST_F(JointAccount, ALineTakesTheNearestTypedPaymentAndOfTwoAsNearTheOneEnteredFirst)
{
    // Two days after and two days before the line, the later one entered first; a third five days off.
    auto after = typed(1, MY_OWN, "2024-02-03", 101, 5000)["id"].get<std::int64_t>();
    auto before = typed(1, MY_OWN, "2024-01-30", 101, 5000)["id"].get<std::int64_t>();
    typed(1, MY_OWN, "2024-02-06", 101, 5000);
    auto batch = stage({ ing_line("20240201", "Winkel", "Af", "50,00", "Een"),
        ing_line("20240201", "Winkel", "Af", "50,00", "Twee"), ing_line("20240201", "Winkel", "Af", "50,00", "Drie") });
    auto rows = staged(batch);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["duplicate_of_id"], after);
    EXPECT_EQ(rows[1]["duplicate_of_id"], before);
    EXPECT_EQ(rows[2]["duplicate_of_id"], nullptr);
}

TEST_F(JointAccount, ALineSkipsANearerTypedPaymentOfAnotherCounterpartyAndMatchesOneByItsKey)
{
    // On the line's day another counterparty's, a day later one with none, two days later the line's own written
    // in other case and spacing.
    auto bakker = typed(1, MY_OWN, "2024-02-01", 101, 7000)["id"].get<std::int64_t>();
    auto unnamed = typed(1, MY_OWN, "2024-02-02", 101, 7000)["id"].get<std::int64_t>();
    auto winkel = typed(1, MY_OWN, "2024-02-03", 101, 7000)["id"].get<std::int64_t>();
    f.exec("UPDATE transactions SET counterparty = 'Bakker' WHERE id = " + std::to_string(bakker));
    f.exec("UPDATE transactions SET counterparty = NULL WHERE id = " + std::to_string(unnamed));
    f.exec("UPDATE transactions SET counterparty = '  winkel DE   hoek ' WHERE id = " + std::to_string(winkel));
    auto rows = staged(stage({ ing_line("20240201", "Winkel de Hoek", "Af", "70,00", "Een"),
        ing_line("20240201", "Winkel de Hoek", "Af", "70,00", "Twee"),
        ing_line("20240201", "Winkel de Hoek", "Af", "70,00", "Drie"),
        ing_line("20240201", "Bakker", "Af", "70,00", "Vier") }));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["duplicate_of_id"], unnamed);
    EXPECT_EQ(rows[1]["duplicate_of_id"], winkel);
    EXPECT_EQ(rows[2]["duplicate_of_id"], nullptr);
    EXPECT_EQ(rows[3]["duplicate_of_id"], bakker);
}

// The typed payments are looked up over the dates of the file's first and last rows while the rest is read, and
// then over the days beyond those that the file's other rows reach. Whether the file is small enough to be read at
// once or large enough to be read in parts, a row dated outside its ends finds the payment typed on its day or up
// to three days off, on either side, and a payment read with the ends stands for one row only.
TEST_F(JointAccount, ARowOutsideTheDatesOfTheFilesEndsStillFindsItsTypedPayment)
{
    // The file's ends are dated 10 and 20 January, so the first look-up reads 7 to 23 January.
    auto in_june = typed(1, MY_OWN, "2024-06-14", 101, 4321)["id"].get<std::int64_t>();
    auto three_days_before_the_first_row = typed(1, MY_OWN, "2024-01-04", 101, 666)["id"].get<std::int64_t>();
    auto day_after_the_first_look_up = typed(1, MY_OWN, "2024-01-24", 101, 555)["id"].get<std::int64_t>();
    auto last_day_of_the_first_look_up = typed(1, MY_OWN, "2024-01-23", 101, 777)["id"].get<std::int64_t>();
    struct Inner {
        const char* date;
        const char* amount;
        std::optional<std::int64_t> duplicate_of;
    };
    const std::vector<Inner> inner = {
        { "20240614", "43,21", in_june },
        { "20240107", "6,66", three_days_before_the_first_row },
        { "20240121", "5,55", day_after_the_first_look_up },
        { "20240122", "7,77", last_day_of_the_first_look_up },
        { "20240122", "7,77", std::nullopt },
    };
    for (std::size_t filler : { 2u, 4'200u }) {
        SCOPED_TRACE(std::to_string(filler) + " rows around them");
        std::vector<std::string> lines;
        for (std::size_t n = 0; n < filler; ++n)
            lines.push_back(
                ing_line(n < filler / 2 ? "20240110" : "20240120", "Winkel", "Af", "1,00", "Rij " + std::to_string(n)));
        for (std::size_t at = 0; at < inner.size(); ++at)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(filler / 2 + at),
                ing_line(inner[at].date, "Verhuurder", "Af", inner[at].amount, "Binnen " + std::to_string(at)));
        auto rows = staged(stage(lines));
        ASSERT_EQ(rows.size(), filler + inner.size());
        for (std::size_t at = 0; at < inner.size(); ++at) {
            SCOPED_TRACE(inner[at].date);
            const json& row = rows[filler / 2 + at];
            if (inner[at].duplicate_of) {
                EXPECT_EQ(row["duplicate_of_id"], *inner[at].duplicate_of);
                EXPECT_EQ(row["duplicate_is_manual"], true);
            } else {
                EXPECT_EQ(row["duplicate_of_id"], nullptr);
            }
        }
        EXPECT_EQ(rows[0]["duplicate_of_id"], nullptr);
    }
}

TEST_F(JointAccount, ALinkedProfileThatBookedThePaymentItselfGetsNoCopy)
{
    // Daan's recurring catch-up made the rent on the joint account; Me imports the bank file.
    typed(2, JOINT, "2024-02-01", 202, 115000);
    f.exec("UPDATE transactions SET recurring_id = NULL, generated_for_period = '2024-02'");
    import({ ing_line("20240201", "Verhuurder", "Af", "1.150,00"),
        ing_line("20240203", "Verhuurder", "Af", "1.150,00", "Extra") });
    EXPECT_EQ(
        f.query<std::string>("SELECT group_concat(person_id) FROM (SELECT person_id FROM transactions ORDER BY id)"),
        "2,1,1,2");
    EXPECT_EQ(balances(), SETTLED);
}

TEST_F(JointAccount, ImpossibleDatesAreStagedAsNotImportable)
{
    auto batch = stage({ ing_line("20231301", "Verhuurder", "Af", "1.150,00"),
        ing_line("20240230", "Verhuurder", "Af", "10,00"), ing_line("20240229", "Verhuurder", "Af", "20,00") });
    auto rows = staged(batch);
    for (std::size_t index : { 0u, 1u }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(rows[index]["parsed_date"], nullptr);
        EXPECT_EQ(rows[index]["validation_error"], "invalid_date");
        EXPECT_EQ(rows[index]["is_confirmed"], false);
    }
    EXPECT_EQ(rows[2]["validation_error"], nullptr);
    EXPECT_EQ(rows[2]["is_confirmed"], true);

    json patch = { { "id", rows[0]["id"] }, { "flow_type", "outflow" }, { "category_id", 101 },
        { "is_confirmed", true }, { "is_refund", false } };
    EXPECT_EQ(f.call("set_staged_rows", json { { "batchId", batch }, { "patches", { patch } } }.dump()),
        refused("validation",
            "Staged row " + std::to_string(rows[0]["id"].get<std::int64_t>()) + " cannot be imported (invalid_date)"));
    EXPECT_EQ(imported_of(commit(batch, MY_OWN)), 1);
}

TEST_F(JointAccount, StagingForAnAccountLooksForDuplicatesOnThatAccountOnly)
{
    // The same bank fee on two accounts of one profile: booked on my own account, it is no duplicate on the joint
    // one, and the commit books it there.
    f.exec("INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Kosten', 103)");
    import({ ing_line("20240203", "Kosten", "Af", "3,15", "Kosten betaalpakket") }, MY_OWN);
    auto fee = staged(stage_on(JOINT, { ing_line("20240203", "Kosten", "Af", "3,15", "Kosten betaalpakket") }))[0];
    EXPECT_EQ(fee["duplicate_of_id"], nullptr);
    EXPECT_EQ(fee["is_confirmed"], true);
    auto older = staged(stage({ ing_line("20240203", "Kosten", "Af", "3,15", "Kosten betaalpakket") }))[0];
    EXPECT_NE(older["duplicate_of_id"], nullptr) << "without an account, every account of the profile counts";

    // A batch staged without an account is committed on the joint account: the commit looks on that account.
    auto batch = stage({ ing_line("20240203", "Kosten", "Af", "3,15", "Kosten betaalpakket") });
    f.exec("UPDATE import_staging SET duplicate_of_id = NULL, is_confirmed = 1 WHERE batch_id = '" + batch + "'");
    EXPECT_EQ(imported_of(commit(batch, JOINT)), 1);
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM transactions WHERE person_id = 1 AND amount = 315"), 2);

    // On the joint account itself the line is now a duplicate.
    auto again = staged(stage_on(JOINT, { ing_line("20240203", "Kosten", "Af", "3,15", "Kosten betaalpakket") }))[0];
    EXPECT_NE(again["duplicate_of_id"], nullptr);
}

TEST_F(JointAccount, StagingForTheJointAccountSeesThePartnersTypedPayment)
{
    auto rent = typed(2, JOINT, "2024-02-01", 202, 145000)["id"].get<std::int64_t>();
    auto line = ing_line("20240201", "Verhuurder", "Af", "1.450,00");
    auto on_joint = staged(stage_on(JOINT, { line }))[0];
    EXPECT_EQ(on_joint["duplicate_of_id"], rent);
    EXPECT_EQ(on_joint["duplicate_is_manual"], true);
    EXPECT_EQ(on_joint["is_confirmed"], false);
    // Without an account only my own payments count; on my own account Daan's payment is none of its lines.
    EXPECT_EQ(staged(stage({ line }))[0]["duplicate_of_id"], nullptr);
    EXPECT_EQ(staged(stage_on(MY_OWN, { line }))[0]["duplicate_of_id"], nullptr);
    // An account the profile does not have is refused before anything is staged.
    EXPECT_EQ(
        f.call("parse_csv",
            json { { "personId", 1 }, { "csvContent", ING_HEADER + "\n" + line }, { "accountId", DAANS_OWN } }.dump()),
        refused("validation",
            "The selected account is not linked to your profile. Go to Finances → Accounts and link it first."));
}

TEST_F(JointAccount, ALineOfAPaymentTypedFirstIsMatchedAndGivesEveryProfileOneRow)
{
    struct Case {
        const char* name;
        std::int64_t typist;
        std::int64_t category;
    };
    // Typed by me, or by Daan (whose rent category is his "huur "); made by the catch-up is the same row without a
    // hash.
    const Case cases[] = { { "typed by me", 1, 101 }, { "typed by Daan", 2, 202 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.exec("DELETE FROM transactions");
        auto rent = typed(c.typist, JOINT, "2024-02-01", c.category, 145000)["id"].get<std::int64_t>();
        auto batch = stage_on(JOINT,
            { ing_line("20240201", "Verhuurder", "Af", "1.450,00"),
                ing_line("20240210", "Energiebedrijf", "Af", "98,00") });
        auto rows = staged(batch);
        ASSERT_EQ(rows[0]["duplicate_of_id"], rent);
        ASSERT_EQ(rows[0]["is_confirmed"], false);

        EXPECT_EQ(commit_counts(commit(batch, JOINT)),
            json::parse(R"({"imported":1,"matched":1,"left_out":0,"other_accounts":0})"));
        // One rent row per profile: the typed one, now carrying the line's hash and batch, and a new one.
        for (std::int64_t person : { 1, 2 }) {
            SCOPED_TRACE(person);
            EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM transactions WHERE amount = 145000 AND person_id = "
                          + std::to_string(person)),
                1);
        }
        EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM transactions WHERE amount = 145000 AND import_hash = '"
                      + rows[0]["computed_hash"].get<std::string>() + "' AND import_batch_id = '" + batch + "'"),
            2);
        EXPECT_EQ(f.query<std::int64_t>("SELECT category_id FROM transactions WHERE id = " + std::to_string(rent)),
            c.category);
        EXPECT_EQ(f.query<std::int64_t>("SELECT category_id FROM transactions WHERE amount = 145000 AND person_id = "
                      + std::to_string(3 - c.typist)),
            c.typist == 1 ? 202 : 101);
        // The settlement lists the rent once, and the joint account's payments settle no one.
        auto lines = item_lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.find(" 145000 ") != std::string::npos; }),
            1);
        EXPECT_EQ(balances(), SETTLED);
        // Staging the file again finds the line booked.
        auto again = staged(stage_on(JOINT, { ing_line("20240201", "Verhuurder", "Af", "1.450,00") }))[0];
        EXPECT_NE(again["duplicate_of_id"], nullptr);
        EXPECT_EQ(again["duplicate_is_manual"], false);
    }
}

}
