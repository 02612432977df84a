/*
 * Sends the goal commands as JSON text to a dispatcher backed by a database and compares the whole
 * answer text, so member order and nulls count as well as values. The fixture builds valid
 * arguments from defaults, and each test overrides only the members it is about. Beside the
 * answers, the tests read the goals table, the audit log and the recorded events to see what a
 * command left behind. Goals are addressed by the ids that insertion order gives them, so the
 * order of the creating calls matters.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "repositories/transaction_repo.hpp"
#include "support/dispatch.hpp"
#include "support/ledger_rows.hpp"

namespace {

// The seeded savings category of profile 1.
constexpr std::int64_t SAVINGS = 6;

class GoalCommands : public ::testing::Test, public DispatchDb {
protected:
    static std::string create_args(const nlohmann::json& changes = nlohmann::json::object())
    {
        // There is no isActive here: the answers show that a new goal starts out active.
        return with_changes({ { "personId", 1 }, { "name", "Buffer" }, { "targetAmount", 300000 },
                                { "targetDate", "2026-12-31" }, { "categoryId", SAVINGS } },
            changes);
    }

    // Aimed at goal 1, so a test must create a goal first. Amount and date differ from those in
    // create_args, which lets a test tell an applied update from an ignored one. It names no
    // profile, and the answers keep the one the goal was created with.
    static std::string update_args(const nlohmann::json& changes = nlohmann::json::object())
    {
        return with_changes({ { "id", 1 }, { "name", "Buffer" }, { "targetAmount", 400000 },
                                { "targetDate", "2027-06-30" }, { "categoryId", SAVINGS }, { "isActive", true } },
            changes);
    }

    // The shared refusal checks get the argument builder itself, so they can make one argument
    // text per bad value. That is why create_args is static.
    inline static const CreateCommand CREATE { "create_goal", create_args, "savings_goals" };

    void create(const nlohmann::json& changes = nlohmann::json::object())
    {
        auto answer = f.call("create_goal", create_args(changes));
        // The prefix is exactly 11 characters long, and the answer is printed on a mismatch. A
        // failed ASSERT leaves only this helper, so the calling test still goes on.
        ASSERT_EQ(answer.substr(0, 11), R"({"ok":true,)") << answer;
    }

    // Every audit row of the goals, one text per row.
    std::vector<std::string> audit_rows() { return f.audit_rows("savings_goals"); }

    // Both parameters are plain integers of the same type, category first, so swapped arguments
    // would compile unnoticed.
    std::string progress(std::int64_t category_id, std::int64_t person_id)
    {
        return f.call(
            "get_goal_progress", nlohmann::json { { "categoryId", category_id }, { "personId", person_id } }.dump());
    }
};

TEST_F(GoalCommands, TheRecordIsWrittenWithItsMembersInFieldOrder)
{
    const std::string full = R"({"id":1,"person_id":1,"name":"Buffer","target_amount":300000,)"
                             R"("target_date":"2026-12-31","category_id":6,"is_active":true})";
    EXPECT_EQ(f.call("create_goal", create_args()), ok(full));
    // Absent and null optional values are both none.
    EXPECT_EQ(f.call("create_goal", create_args({ { "name", "Auto" }, { "targetDate", nullptr } })),
        ok(R"({"id":2,"person_id":1,"name":"Auto","target_amount":300000,"target_date":null,"category_id":6,)"
           R"("is_active":true})"));
    EXPECT_EQ(f.call("create_goal",
                  R"({"personId":1,"name":"Fiets","targetAmount":50000,"targetDate":null,"categoryId":null})"),
        ok(R"({"id":3,"person_id":1,"name":"Fiets","target_amount":50000,"target_date":null,"category_id":null,)"
           R"("is_active":true})"));

    // Ids come back as 2, 1, 3 because the list is ordered by name: Auto, Buffer, Fiets.
    EXPECT_EQ(f.call("list_goals", R"({"personId":1})"),
        ok(R"([{"id":2,"person_id":1,"name":"Auto","target_amount":300000,"target_date":null,"category_id":6,)"
           R"("is_active":true},)"
            + full
            + R"(,{"id":3,"person_id":1,"name":"Fiets","target_amount":50000,"target_date":null,)"
              R"("category_id":null,"is_active":true}])"));
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(GoalCommands, ABlankNameIsRefusedBeforeTheLockAndAnyWrite)
{
    // The last name is an em space, so blank covers Unicode white space and not just ASCII.
    expect_blank_names_refused_before_the_lock(CREATE, "Goal name cannot be empty", { "", "   ", "\r\n\t", "\u2003" });
    // These calls have to follow the check above, after which the session counts as lost. The
    // update carries a valid name, so its refusal comes from the session and not from its
    // arguments.
    EXPECT_EQ(f.call("list_goals", R"({"personId":1})"), session_lost());
    EXPECT_EQ(f.call("update_goal", update_args()), session_lost());
    EXPECT_EQ(progress(SAVINGS, 1), session_lost());
}

TEST_F(GoalCommands, TheNameIsStoredTrimmedAndTheRestAsGiven)
{
    // Neither the target date nor the category is checked: any text, and a category of any flow group or
    // profile, is stored as sent.
    sql("INSERT INTO persons (id, name, is_primary) VALUES (2, 'Partner', 0);"
        "INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 2, 'Uit eten', 'outflow')");
    // The name has a tab and a space in front and a space and a no-break space behind; all four
    // go.
    auto created = nlohmann::json::parse(f.call("create_goal",
        create_args({ { "name", "\t Vakantie \u00a0" }, { "targetDate", "volgend jaar" }, { "categoryId", 7 } })));
    EXPECT_EQ(created["value"]["name"], "Vakantie");
    EXPECT_EQ(created["value"]["target_date"], "volgend jaar");
    EXPECT_EQ(created["value"]["category_id"], 7);

    auto renamed = nlohmann::json::parse(f.call("update_goal", update_args({ { "name", "  Reis " } })));
    EXPECT_EQ(renamed["value"]["name"], "Reis");
    // Only creating refuses an empty name; a change stores it.
    auto emptied = nlohmann::json::parse(f.call("update_goal", update_args({ { "name", " " } })));
    EXPECT_EQ(emptied["value"]["name"], "");
    EXPECT_EQ(f.query<std::string>("SELECT name FROM savings_goals WHERE id = 1"), "");
}

TEST_F(GoalCommands, TheTableRefusesImpossibleValuesAndNothingIsLeftBehind)
{
    const std::vector<TableRefusal> refusals = {
        { { { "targetAmount", 0 } }, "CHECK constraint failed: target_amount > 0" },
        { { { "targetAmount", -100 } }, "CHECK constraint failed: target_amount > 0" },
        { { { "personId", 99 } }, "FOREIGN KEY constraint failed" },
        { { { "categoryId", 99 } }, "FOREIGN KEY constraint failed" },
    };
    // Runs before any goal exists, so that the audit count at the end can be exactly one.
    expect_refused_by_the_table(CREATE, refusals);

    create();
    for (const auto& refusal : refusals) {
        // An update has no personId to refuse, so this case applies to creating only.
        if (refusal.changes.contains("personId"))
            continue;
        SCOPED_TRACE(refusal.changes.dump());
        EXPECT_EQ(f.call("update_goal", update_args(refusal.changes)), refused("database", refusal.message));
    }
    // The update refused for category 99 also carried the valid amount 400000. Finding 300000
    // shows that a refused update changes no column at all.
    EXPECT_EQ(count("SELECT target_amount FROM savings_goals WHERE id = 1"), 300000);
    // The one row is from the successful create; no refused create or update added another.
    EXPECT_EQ(audit_rows().size(), 1u);
}

// Sending isActive false makes the action a deactivate, even when other values change in the same
// call. The category is in none of the audit texts, although the last update clears it.
TEST_F(GoalCommands, ChangesAreAuditedAsUpdateOrDeactivate)
{
    create({ { "targetDate", nullptr } });
    EXPECT_EQ(f.call("update_goal", update_args()),
        ok(R"({"id":1,"person_id":1,"name":"Buffer","target_amount":400000,"target_date":"2027-06-30",)"
           R"("category_id":6,"is_active":true})"));
    // Leaving out the optional values clears them.
    EXPECT_EQ(f.call("update_goal",
                  update_args({ { "isActive", false }, { "targetDate", nullptr }, { "categoryId", nullptr } })),
        ok(R"({"id":1,"person_id":1,"name":"Buffer","target_amount":400000,"target_date":null,)"
           R"("category_id":null,"is_active":false})"));

    EXPECT_EQ(audit_rows(),
        (std::vector<std::string> {
            R"(1 create NULL {"name":"Buffer","person_id":1,"target_amount":300000,"target_date":null} 1)",
            R"(1 update NULL {"is_active":true,"name":"Buffer","target_amount":400000,"target_date":"2027-06-30"} NULL)",
            R"(1 deactivate NULL {"is_active":false,"name":"Buffer","target_amount":400000,"target_date":null} NULL)",
        }));
    EXPECT_EQ(f.call("list_goals", R"({"personId":1})"), ok("[]"));
    // Deactivating keeps the row and only takes it off the list.
    EXPECT_EQ(count("SELECT COUNT(*) FROM savings_goals WHERE id = 1 AND is_active = 0"), 1);
}

TEST_F(GoalCommands, AnUnknownGoalIsNotFoundAndNotAudited)
{
    EXPECT_EQ(f.call("update_goal", update_args({ { "id", 42 } })), refused("not_found", "Goal 42 not found"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

TEST_F(GoalCommands, TheListHoldsTheProfilesActiveGoalsInBinaryNameOrder)
{
    sql("INSERT INTO persons (id, name, is_primary) VALUES (2, 'Partner', 0)");
    // The names get ids 1 to 4 in this order, which is why the update below reaches Oud with id 4.
    for (const char* name : { "vakantie", "Woning", "Auto", "Oud" })
        create({ { "name", name } });
    create({ { "name", "Van Sam" }, { "personId", 2 }, { "categoryId", nullptr } });
    ASSERT_EQ(
        f.call("update_goal", update_args({ { "id", 4 }, { "name", "Oud" }, { "isActive", false } })).substr(0, 11),
        R"({"ok":true,)");

    auto list = nlohmann::json::parse(f.call("list_goals", R"({"personId":1})"))["value"];
    std::vector<std::string> names;
    for (const auto& goal : list)
        names.push_back(goal["name"]);
    // Bytes decide the order: W (87) sorts before v (118). Ignoring case would put vakantie ahead
    // of Woning.
    EXPECT_EQ(names, (std::vector<std::string> { "Auto", "Woning", "vakantie" }));
    EXPECT_EQ(f.call("list_goals", R"({"personId":3})"), ok("[]"));
}

// Progress is every savings transfer of the profile booked on the category itself: other flow types (refunds
// included, which are outflows), other profiles, other categories and the categories of splits count nothing.
TEST_F(GoalCommands, ProgressCountsTheProfilesSavingsTransfersOnTheCategory)
{
    sql(R"(INSERT INTO persons (id, name, is_primary) VALUES (2, 'Partner', 0);
        INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 1, 'Vakantie', 'savings_transfer');
        INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
        INSERT INTO person_accounts (person_id, account_id) VALUES (2, 1);)");
    // One transaction to insert; all of them are booked on account 1, which both profiles share.
    struct Row {
        std::int64_t person_id;
        const char* flow_type;
        std::int64_t category_id;
        std::int64_t amount;
        bool is_refund;
        const char* date;
    };
    // Amounts are distinct powers of two, so the sum tells exactly which rows were counted.
    const std::vector<Row> rows = {
        { 1, "savings_transfer", SAVINGS, 1, false, "2025-03-05" },
        { 1, "savings_transfer", SAVINGS, 2, false, "2001-05-01" },
        { 1, "outflow", SAVINGS, 4, true, "2025-03-06" },
        { 1, "outflow", SAVINGS, 8, false, "2025-03-06" },
        { 1, "inflow", SAVINGS, 16, false, "2025-03-06" },
        { 1, "internal_transfer", SAVINGS, 32, false, "2025-03-06" },
        { 1, "debt_payment", SAVINGS, 64, false, "2025-03-06" },
        { 2, "savings_transfer", SAVINGS, 128, false, "2025-03-06" },
        { 1, "savings_transfer", 7, 256, false, "2025-03-06" },
        { 1, "savings_transfer", SAVINGS, 512, false, "2025-03-07" },
        { 1, "savings_transfer", 7, 1024, false, "2025-03-07" },
    };
    {
        // The rows go in through the repository and not through a command, so the test takes the
        // lock itself. The block ends the lock before the commands below are called.
        auto lock = f.state().lock();
        ASSERT_TRUE(lock);
        // The order of insertion matters: the tenth and eleventh rows, 512 and 1024, get the ids
        // 10 and 11 that the splits refer to.
        for (const auto& row : rows) {
            auto transaction = entered_transaction(
                row.person_id, 1, row.date, first_of_month_text(row.date), row.flow_type, row.category_id, row.amount);
            transaction.is_refund = row.is_refund;
            auto inserted = transaction_repo::insert_transaction(lock->connection(), transaction);
            ASSERT_TRUE(inserted) << inserted.error().debug_text();
        }
    }
    // The transfer of 512 on the savings category is split mostly into the other one, and the transfer of 1024
    // on the other category mostly into the savings category: each still counts only under its own category.
    sql(R"(INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES
        (10, 7, 500), (10, 6, 12), (11, 6, 1000), (11, 7, 24);)");

    struct Case {
        std::int64_t category_id;
        std::int64_t person_id;
        std::int64_t saved;
    };
    // The savings category gives 1 + 2 + 512 = 515, with the 2 from 2001 showing that age sets no
    // limit. Counting by splits would give 1 + 2 + 12 + 1000 = 1015 instead. A category without
    // matching transfers, even the unknown 999, answers 0 and not an error.
    const std::vector<Case> cases = {
        { SAVINGS, 1, 1 + 2 + 512 },
        { 7, 1, 256 + 1024 },
        { SAVINGS, 2, 128 },
        { 3, 1, 0 },
        { 999, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "category " << c.category_id << ", profile " << c.person_id);
        EXPECT_EQ(progress(c.category_id, c.person_id), ok(std::to_string(c.saved)));
    }
    EXPECT_TRUE(f.app.events.empty());
}

}
