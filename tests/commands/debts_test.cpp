/*
 * Runs create_debt, update_debt and list_debts through the dispatcher against a real database and
 * compares their JSON answers, the stored rows and the audit log. Each test builds its arguments
 * from a full default set, changes a few members and sends them by name. The cases follow a call
 * inward: argument parsing, the name check, the session lock, the table's constraints, then the
 * audit row. Ids count up from 1 in each test, so an update aimed at id 1 relies on a create
 * before it.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "repositories/debt_repo.hpp"
#include "support/dispatch.hpp"

namespace {

// Person 1 and category 5 are used without being inserted here, so the database must already hold
// them: foreign keys are enforced, as the refusals for id 99 show.
class DebtCommands : public ::testing::Test, public DispatchDb {
protected:
    // The arguments of create_debt with every key given; `changes` replaces or removes members (null removes).
    static std::string create_args(const nlohmann::json& changes = nlohmann::json::object())
    {
        return with_changes({ { "personId", 1 }, { "name", "Studieschuld" }, { "originalAmount", 1000000 },
                                { "currentBalance", 500000 }, { "interestRate", 2.5 }, { "minimumPayment", 20000 },
                                { "startDate", "2020-09-01" }, { "categoryId", 5 } },
            changes);
    }

    // The balance differs from the one in `create_args` (400000 against 500000), so an update sent
    // with these defaults shows in the answer.
    static std::string update_args(const nlohmann::json& changes = nlohmann::json::object())
    {
        return with_changes({ { "id", 1 }, { "name", "Studieschuld" }, { "currentBalance", 400000 },
                                { "interestRate", 2.5 }, { "minimumPayment", 20000 }, { "isActive", true } },
            changes);
    }

    // Bundles the command's name, its argument builder and its table, so that the shared checks
    // can make their own calls and look at the right rows.
    inline static const CreateCommand CREATE { "create_debt", create_args, "debts" };

    // Every audit row of the debts, one text per row.
    std::vector<std::string> audit_rows() { return f.audit_rows("debts"); }
};

TEST_F(DebtCommands, TheRecordIsWrittenWithItsMembersInFieldOrder)
{
    const std::string full = R"({"id":1,"person_id":1,"name":"Studieschuld","original_amount":1000000,)"
                             R"("current_balance":500000,"interest_rate":2.5,"minimum_payment":20000,)"
                             R"("start_date":"2020-09-01","category_id":5,"is_active":true})";
    EXPECT_EQ(f.call("create_debt", create_args()), ok(full));

    // An integer rate is the float it stands for and keeps its decimal point; absent optionals are null.
    EXPECT_EQ(f.call("create_debt",
                  create_args({ { "name", "Auto" }, { "interestRate", 2 }, { "minimumPayment", nullptr },
                      { "categoryId", nullptr } })),
        ok(R"({"id":2,"person_id":1,"name":"Auto","original_amount":1000000,"current_balance":500000,)"
           R"("interest_rate":2.0,"minimum_payment":null,"start_date":"2020-09-01","category_id":null,)"
           R"("is_active":true})"));
    // A whole-number zero also keeps its decimal point, so 0 comes back as 0.0.
    EXPECT_NE(f.call("create_debt", create_args({ { "name", "Creditcard" }, { "interestRate", 0 } }))
                  .find(R"("interest_rate":0.0,)"),
        std::string::npos);

    // Auto comes first despite its higher id because the list is sorted by name. The first debt
    // must appear in it byte for byte as create_debt answered it.
    std::string list = f.call("list_debts", R"({"personId":1})");
    EXPECT_EQ(list.rfind(R"({"ok":true,"value":[{"id":2,"person_id":1,"name":"Auto",)", 0), 0u) << list;
    EXPECT_NE(list.find(full), std::string::npos) << list;
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(DebtCommands, ABlankNameIsRefusedBeforeTheLockAndAnyWrite)
{
    // U+00A0 and U+3000 are in the list because blank means Unicode white space here, not just
    // ASCII. The session is lost once this check returns, which the two calls below depend on:
    // their arguments are valid, so they get as far as the lock and fail there.
    expect_blank_names_refused_before_the_lock(
        CREATE, "Debt name cannot be empty", { "", "   ", "\t\n", "\u00a0\u3000" });
    EXPECT_EQ(f.call("list_debts", R"({"personId":1})"), session_lost());
    EXPECT_EQ(f.call("update_debt", update_args()), session_lost());
}

TEST_F(DebtCommands, TheNameIsStoredTrimmedAndTheRestAsGiven)
{
    // The start date and the category are taken as sent: the category may be of any flow group and profile.
    sql("INSERT INTO persons (id, name, is_primary) VALUES (2, 'Partner', 0);"
        "INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 2, 'Lening', 'debt_payment')");
    auto created = nlohmann::json::parse(f.call("create_debt",
        create_args({ { "name", " \u00a0Hypotheek\t" }, { "startDate", "ooit" }, { "categoryId", 7 } })));
    EXPECT_EQ(created["value"]["name"], "Hypotheek");
    EXPECT_EQ(created["value"]["start_date"], "ooit");
    EXPECT_EQ(created["value"]["category_id"], 7);
    // Reading the column itself shows that the name was trimmed before the write and not merely in
    // the answer.
    EXPECT_EQ(f.query<std::string>("SELECT name FROM debts WHERE id = 1"), "Hypotheek");

    auto renamed = nlohmann::json::parse(f.call("update_debt", update_args({ { "name", "  Huis  " } })));
    EXPECT_EQ(renamed["value"]["name"], "Huis");
    // Only creating refuses an empty name; a change stores it.
    auto emptied = nlohmann::json::parse(f.call("update_debt", update_args({ { "name", "   " } })));
    EXPECT_EQ(emptied["value"]["name"], "");
}

TEST_F(DebtCommands, TheTableRefusesImpossibleValuesAndNothingIsLeftBehind)
{
    // Each entry spoils one member of an otherwise valid call, so the message can come from that
    // constraint alone. Zero is refused for the original amount (> 0) but allowed for the current
    // balance (>= 0).
    const std::vector<TableRefusal> refusals = {
        { { { "originalAmount", 0 } }, "CHECK constraint failed: original_amount > 0" },
        { { { "originalAmount", -5 } }, "CHECK constraint failed: original_amount > 0" },
        { { { "currentBalance", -1 } }, "CHECK constraint failed: current_balance >= 0" },
        { { { "personId", 99 } }, "FOREIGN KEY constraint failed" },
        { { { "categoryId", 99 } }, "FOREIGN KEY constraint failed" },
    };
    expect_refused_by_the_table(CREATE, refusals);

    // A debt that is paid off is still a debt.
    auto paid = nlohmann::json::parse(f.call("create_debt", create_args({ { "currentBalance", 0 } })));
    EXPECT_EQ(paid["value"]["current_balance"], 0);

    EXPECT_EQ(f.call("update_debt", update_args({ { "currentBalance", -1 } })),
        refused("database", "CHECK constraint failed: current_balance >= 0"));
    // The balance is still the 0 it was created with. The single audit row belongs to that create;
    // neither the refused creates nor the refused update left one.
    EXPECT_EQ(count("SELECT current_balance FROM debts WHERE id = 1"), 0);
    EXPECT_EQ(audit_rows().size(), 1u);
}

TEST_F(DebtCommands, TheInterestRateIsARequiredNumber)
{
    // A null passed to `create_args` removes the key, so this is the missing-key case. An explicit
    // null has to be written out as raw JSON, as in the next call, and gets a different message.
    EXPECT_EQ(f.call("create_debt", create_args({ { "interestRate", nullptr } })),
        R"({"ok":false,"error":"invalid args `interestRate` for command `create_debt`: command create_debt missing required key interestRate"})");
    EXPECT_EQ(f.call("create_debt",
                  R"({"personId":1,"name":"X","originalAmount":1,"currentBalance":1,)"
                  R"("interestRate":null,"startDate":"2020-01-01"})"),
        R"({"ok":false,"error":"invalid args `interestRate` for command `create_debt`: invalid type: null, expected f64"})");
    // A number inside a string is not converted.
    EXPECT_EQ(f.call("create_debt", create_args({ { "interestRate", "2.5" } })),
        R"({"ok":false,"error":"invalid args `interestRate` for command `create_debt`: invalid type: string \"2.5\", expected f64"})");
    EXPECT_EQ(f.call("update_debt", update_args({ { "interestRate", nullptr } })),
        R"({"ok":false,"error":"invalid args `interestRate` for command `update_debt`: command update_debt missing required key interestRate"})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM debts"), 0);
}

TEST_F(DebtCommands, ChangesAreAuditedAsUpdateOrDeactivate)
{
    // The first 11 characters are exactly `{"ok":true,`, enough to tell success from failure
    // without repeating the record.
    ASSERT_EQ(f.call("create_debt", create_args({ { "interestRate", 2 } })).substr(0, 11), R"({"ok":true,)");
    EXPECT_EQ(f.call("update_debt", update_args({ { "interestRate", 3.25 } })),
        ok(R"({"id":1,"person_id":1,"name":"Studieschuld","original_amount":1000000,"current_balance":400000,)"
           R"("interest_rate":3.25,"minimum_payment":20000,"start_date":"2020-09-01","category_id":5,)"
           R"("is_active":true})"));
    // An update overwrites the fields it reads and does not merge: the rate returns from 3.25 to
    // the default 2.5, and leaving out minimumPayment clears the stored 20000 to null.
    EXPECT_EQ(f.call("update_debt", update_args({ { "isActive", false }, { "minimumPayment", nullptr } })),
        ok(R"({"id":1,"person_id":1,"name":"Studieschuld","original_amount":1000000,"current_balance":400000,)"
           R"("interest_rate":2.5,"minimum_payment":null,"start_date":"2020-09-01","category_id":5,)"
           R"("is_active":false})"));

    // The action is deactivate when isActive arrives as false, and update otherwise. The logged
    // JSON has its keys in alphabetical order and holds only some of the fields: minimum_payment
    // is absent, so the change to null above leaves no trace in the log.
    EXPECT_EQ(audit_rows(),
        (std::vector<std::string> {
            R"(1 create NULL {"current_balance":500000,"interest_rate":2.0,"name":"Studieschuld","original_amount":1000000,"person_id":1} 1)",
            R"(1 update NULL {"current_balance":400000,"interest_rate":3.25,"is_active":true,"name":"Studieschuld"} NULL)",
            R"(1 deactivate NULL {"current_balance":400000,"interest_rate":2.5,"is_active":false,"name":"Studieschuld"} NULL)",
        }));

    // A deactivated debt leaves the list but keeps its row.
    EXPECT_EQ(f.call("list_debts", R"({"personId":1})"), ok("[]"));
    // The list hides inactive debts, so the row is read through the repository. The lock is taken
    // after the last command because commands lock the same session themselves.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    auto kept = debt_repo::get(lock->connection(), 1);
    // Both `kept` and the value inside it must be present before a member may be read.
    ASSERT_TRUE(kept && *kept);
    EXPECT_FALSE((*kept)->is_active);
    EXPECT_FALSE((*kept)->minimum_payment);
}

TEST_F(DebtCommands, AnUpdateChangesOnlyWhatItReads)
{
    ASSERT_EQ(f.call("create_debt", create_args()).substr(0, 11), R"({"ok":true,)");
    // Keys outside the command's row are ignored: the original amount, start date and category stay.
    auto changed = nlohmann::json::parse(f.call("update_debt",
        update_args(
            { { "originalAmount", 1 }, { "startDate", "1999-01-01" }, { "categoryId", 2 }, { "personId", 2 } })));
    EXPECT_EQ(changed["value"]["original_amount"], 1000000);
    EXPECT_EQ(changed["value"]["start_date"], "2020-09-01");
    EXPECT_EQ(changed["value"]["category_id"], 5);
    EXPECT_EQ(changed["value"]["person_id"], 1);
}

TEST_F(DebtCommands, AnUnknownDebtIsNotFoundAndNotAudited)
{
    EXPECT_EQ(f.call("update_debt", update_args({ { "id", 42 } })), refused("not_found", "Debt 42 not found"));
    // The whole audit log is counted, so a row written under another table's name would fail this
    // too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

TEST_F(DebtCommands, TheListHoldsTheProfilesActiveDebtsInBinaryNameOrder)
{
    sql("INSERT INTO persons (id, name, is_primary) VALUES (2, 'Partner', 0)");
    // Creation order fixes the ids: alpha 1, Zeta 2, Auto 3, Oud 4. The update below relies on Oud
    // being 4.
    for (const char* name : { "alpha", "Zeta", "Auto", "Oud" })
        ASSERT_EQ(f.call("create_debt", create_args({ { "name", name } })).substr(0, 11), R"({"ok":true,)");
    ASSERT_EQ(
        f.call("create_debt", create_args({ { "name", "Van Sam" }, { "personId", 2 }, { "categoryId", nullptr } }))
            .substr(0, 11),
        R"({"ok":true,)");
    ASSERT_EQ(
        f.call("update_debt", update_args({ { "id", 4 }, { "name", "Oud" }, { "isActive", false } })).substr(0, 11),
        R"({"ok":true,)");

    auto list = nlohmann::json::parse(f.call("list_debts", R"({"personId":1})"))["value"];
    std::vector<std::string> names;
    for (const auto& debt : list)
        names.push_back(debt["name"]);
    // Bytes decide the order: A (65), Z (90), a (97), so alpha comes last. Ignoring case would
    // give alpha, Auto, Zeta. Oud is missing as inactive, Van Sam as another person's.
    EXPECT_EQ(names, (std::vector<std::string> { "Auto", "Zeta", "alpha" }));
    // No person 3 exists, yet the answer is an empty list and not an error.
    EXPECT_EQ(f.call("list_debts", R"({"personId":3})"), ok("[]"));
}

}
