/*
 * Runs two commands through the dispatcher: one reports months where a commitment and a manual
 * budget cover the same category, the other lowers those budgets by the commitment's share. Each
 * test seeds rows with plain SQL, sends JSON arguments and compares the whole answer as text, so
 * key order and spacing count. Tests that write then read back the budget rows, the audit log and
 * the recorded events, since those three must agree on what was changed.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

namespace {

using nlohmann::json;

// Profile 1 with commitment 1: a yearly bill of 1200 on category 4, from March 2025; profile 2 ("Sam") has
// category 7 and commitment 2.
class CommitmentConversion : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        sql(SAM_WITH_OWN_CATEGORY);
        sql(R"(
            INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date)
                VALUES (1, 1, 'Verzekering', 4, 1200, 'yearly', '2025-03-01'),
                       (2, 2, 'Sam', 7, 1200, 'yearly', '2025-03-01');
        )");
    }

    // Inserts for profile 1 only. A second row for the same month but another category is how the
    // tests show that categories are kept apart.
    void budget(std::int64_t category, int year, int month, std::int64_t amount, bool locked = false)
    {
        sql("INSERT INTO budgets (person_id, category_id, year, month, planned_amount, is_locked) VALUES (1, "
            + std::to_string(category) + ", " + std::to_string(year) + ", " + std::to_string(month) + ", "
            + std::to_string(amount) + ", " + (locked ? "1" : "0") + ")");
    }

    // "year-month:amount" of every budget row of the category, in date order.
    std::string budgets(std::int64_t category = 4)
    {
        // group_concat gives NULL over no rows, so COALESCE makes "" mean that the category has no
        // budget at all. Months are plain integers, hence "2025-3" and not "2025-03". The inner
        // query sorts first so that the joined text follows the calendar.
        return f.query<std::string>("SELECT COALESCE(group_concat(year || '-' || month || ':' || planned_amount, ' '), "
                                    "'') FROM (SELECT * FROM budgets WHERE category_id = "
            + std::to_string(category) + " ORDER BY year, month)");
    }

    std::string overlaps(std::int64_t commitment, int year = 2025, std::int64_t person = 1)
    {
        return f.call("check_commitment_overlaps",
            json({ { "personId", person }, { "commitmentId", commitment }, { "year", year } }).dump());
    }

    // The conversions are pasted in as raw JSON, so a test can send objects, positional arrays or
    // values of the wrong type without a C++ type correcting them first.
    std::string convert(const std::string& conversions)
    {
        return f.call(
            "apply_commitment_conversion", R"({"personId":1,"categoryId":4,"conversions":)" + conversions + "}");
    }
};

// The yearly bill falls in March with its full 1200, so April of the same category is left out, as
// is March of category 5. For 2024, which has no budget rows and precedes the start date, the
// answer is an empty list and not an error.
TEST_F(CommitmentConversion, ACadenceCommitmentOverlapsOnlyInItsBillingMonth)
{
    budget(4, 2025, 3, 5000);
    budget(4, 2025, 4, 700);
    budget(5, 2025, 3, 900);
    EXPECT_EQ(overlaps(1),
        R"({"ok":true,"value":[{"year":2025,"month":3,"existing_manual":5000,"commitment_alloc":1200,)"
        R"("is_locked":false}]})");
    EXPECT_EQ(overlaps(1, 2024), R"({"ok":true,"value":[]})");
}

TEST_F(CommitmentConversion, ASpreadCommitmentOverlapsEveryPlannedMonthWithAManualBudget)
{
    // Spreading divides the yearly 1200 over twelve months, so each overlap reports 100. February
    // comes before the start in March, and April's planned amount of 0 does not count as a manual
    // budget, which leaves March and May.
    sql("UPDATE periodic_commitments SET allocation_mode = 'spread' WHERE id = 1");
    budget(4, 2025, 2, 400);
    budget(4, 2025, 3, 5000);
    budget(4, 2025, 4, 0);
    budget(4, 2025, 5, 300);
    // Another category's locked row locks the whole month.
    budget(5, 2025, 5, 10, true);
    EXPECT_EQ(overlaps(1),
        R"({"ok":true,"value":[{"year":2025,"month":3,"existing_manual":5000,"commitment_alloc":100,)"
        R"("is_locked":false},{"year":2025,"month":5,"existing_manual":300,"commitment_alloc":100,)"
        R"("is_locked":true}]})");

    // A paused commitment yields an empty list, whereas an unknown id or another profile's
    // commitment is refused with an error.
    sql("UPDATE periodic_commitments SET is_active = 0 WHERE id = 1");
    EXPECT_EQ(overlaps(1), R"({"ok":true,"value":[]})");
    EXPECT_EQ(overlaps(42), refused("not_found", "Commitment 42 not found"));
    EXPECT_EQ(overlaps(2), refused("validation", "Commitment does not belong to this profile"));
}

TEST_F(CommitmentConversion, ConvertingLowersTheManualBudgetAndRecordsTheOldAmount)
{
    // 5000 planned minus 1200 for the commitment leaves 3800, and the audit row keeps both amounts
    // so that the old one can be traced.
    budget(4, 2025, 3, 5000);
    ASSERT_EQ(convert(R"([{"year":2025,"month":3,"action":"convert","commitment_alloc":1200}])"), OK_NULL);
    EXPECT_EQ(budgets(), "2025-3:3800");
    EXPECT_EQ(f.query<std::string>("SELECT table_name || '|' || record_id || '|' || action || '|' || old_values || "
                                   "'|' || new_values || '|' || person_id FROM audit_log"),
        R"(budgets|0|update|{"planned_amount":5000}|{"commitment_alloc":1200,"op":"cv1_convert",)"
        R"("planned_amount":3800}|1)");
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "budgets:updated");
    EXPECT_EQ(f.app.events[0].payload, R"({"month":3,"person_id":1,"year":2025})");
}

// The action is compared case-sensitively: if "Convert" also counted, May would be converted twice
// and leave a fourth audit row. May goes from 800 − 1200 to 0, and the last entry shows the
// positional form: year, month, action, amount.
TEST_F(CommitmentConversion, OnlyConvertActionsInUnlockedMonthsWriteBudgets)
{
    budget(4, 2025, 4, 900);
    budget(4, 2025, 5, 800);
    budget(4, 2025, 7, 2000, true);
    ASSERT_EQ(convert(R"([{"year":2025,"month":4,"action":"keep","commitment_alloc":1200},)"
                      R"({"year":2025,"month":5,"action":"Convert","commitment_alloc":1200},)"
                      R"({"year":2025,"month":5,"action":"convert","commitment_alloc":1200},)"
                      R"({"year":2025,"month":6,"action":"convert","commitment_alloc":1200},)"
                      R"({"year":2025,"month":7,"action":"convert","commitment_alloc":1200},)"
                      R"([2026,1,"convert",1500]])"),
        OK_NULL);
    // May falls to 0, not below; June and January get a row with 0; the locked July and the kept April stay.
    EXPECT_EQ(budgets(), "2025-4:900 2025-5:0 2025-6:0 2025-7:2000 2026-1:0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 3);
    // June and January had no row, so their old amount is recorded as 0; May's audit row holds 800
    // instead.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE old_values = '{\"planned_amount\":0}'"), 2);
    ASSERT_EQ(f.app.events.size(), 3u);
    EXPECT_EQ(f.app.events[0].payload, R"({"month":5,"person_id":1,"year":2025})");
    EXPECT_EQ(f.app.events[1].payload, R"({"month":6,"person_id":1,"year":2025})");
    EXPECT_EQ(f.app.events[2].payload, R"({"month":1,"person_id":1,"year":2026})");

    // Converting the same month again lowers it again.
    budget(4, 2025, 8, 3000);
    ASSERT_EQ(convert(R"([[2025,8,"convert",1000],[2025,8,"convert",1000]])"), OK_NULL);
    EXPECT_EQ(count("SELECT planned_amount FROM budgets WHERE category_id = 4 AND year = 2025 AND month = 8"), 1000);
}

// March alone would succeed and leave 3800, but month 13 fails in the database. The budget, the
// audit log and the events must all look as if March had not been touched either.
TEST_F(CommitmentConversion, AFailingMonthRollsTheWholeConversionBack)
{
    budget(4, 2025, 3, 5000);
    auto answer = json::parse(convert(R"([[2025,3,"convert",1200],[2025,13,"convert",1200]])"));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"]["kind"], "database");
    EXPECT_EQ(budgets(), "2025-3:5000");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CommitmentConversion, ConversionsAreReadWholeBeforeAnythingRuns)
{
    EXPECT_EQ(convert("[]"), OK_NULL);
    EXPECT_EQ(convert(R"([{"year":2025,"month":3,"action":"keep","commitment_alloc":1200}])"), OK_NULL);
    EXPECT_EQ(f.call("apply_commitment_conversion", R"({"personId":1,"categoryId":4})"),
        R"({"ok":false,"error":"invalid args `conversions` for command `apply_commitment_conversion`: command )"
        R"(apply_commitment_conversion missing required key conversions"})");
    // The first entry is valid, yet 3.0 in the second makes the whole argument unreadable, so
    // March is not converted. Such a refusal carries a plain string as its error, not an object
    // with a kind.
    auto fractional
        = convert(R"([[2025,3,"convert",1200],{"year":2025,"month":3.0,"action":"convert","commitment_alloc":1}])");
    // rfind with position 0 tests for a prefix, because the parser's detail after it is left open;
    // the full answer is printed on failure.
    EXPECT_EQ(fractional.rfind(
                  R"({"ok":false,"error":"invalid args `conversions` for command `apply_commitment_conversion`: )", 0),
        0u)
        << fractional;
    EXPECT_EQ(budgets(), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

}
