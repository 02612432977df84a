/*
 * Stages small ING files through the `parse_csv` command, commits them through `commit_import`,
 * and reads the resulting database back with SQL. Between the two calls a test may change staged
 * rows, add triggers or archive categories to bring about one special case. Tests of refused or
 * failed commits take a snapshot just before the commit and expect the same text afterwards. Tests
 * that commit the same lines twice first alter the stored hashes, because a hash the ledger
 * already holds is not booked again. The last test runs no import: it reads SQLite's query plans
 * for the hash look-ups.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repositories/import_repo.hpp"
#include "repositories/settlement_repo.hpp"
#include "support/dispatch.hpp"
#include "support/ing_csv.hpp"

namespace {

using nlohmann::json;

// Lines written without notes share this text, so repeating a date, name and amount gives an
// identical line. The fan-out test relies on that for its two rows with one hash.
const IngLine ing_line { .default_notes = "Pas 001" };

// Account 1 is shared by the owner (profile 1) and profile 2. Profile 1 files Jumbo under 101 (outflow) and
// Werkgever under 102 (inflow); profile 2 has its own outflow and inflow categories.
class ImportCommit : public ::testing::Test, public DispatchDb {
protected:
    // Category 203 has a higher id than 201 but a lower sort order, so a test can tell "first by
    // sort order" from "first by id". Account 3 is linked to profile 2 alone. The mappings take
    // ids 1 to 3, so learned ones start at 4.
    void SetUp() override
    {
        // This has to run first: the inserts below refer to profile 2 and to category 101, which
        // they don't create themselves.
        f.exec(SAM_AND_SHOPPING_CATEGORIES);
        f.exec(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (102, 1, 'Salaris', 'inflow');
            INSERT INTO categories (id, person_id, name, flow_type_group, sort_order) VALUES (201, 2, 'Eten', 'outflow', 2);
            INSERT INTO categories (id, person_id, name, flow_type_group, sort_order) VALUES (203, 2, 'Alles', 'outflow', 1);
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (202, 2, 'Inkomen', 'inflow');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Gezamenlijk', 'current');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (3, 2, 'Van Sam', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (2, 1), (2, 3);
            INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'jumbo', 101);
            INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'werkgever', 102);
            INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (2, 'jumbo', 201);
        )");
    }

    json value(const std::string& answer) { return answer_value(answer); }

    // Three rows, all confirmed by their mappings: two outflows at Jumbo and an inflow from Werkgever.
    std::string stage(const std::string& extra = "")
    {
        std::string file = ING_HEADER + "\n" + ing_line("20240115", "Jumbo", "Af", "12,50") + "\n"
            + ing_line("20240116", "  Jumbo  ", "Af", "3,00", "Pas 002") + "\n"
            + ing_line("20240120", "Werkgever", "Bij", "2.000,00") + "\n" + extra;
        return value(f.call("parse_csv", json { { "personId", 1 }, { "csvContent", file } }.dump()))["batch_id"];
    }

    // The command is sent as profile 2 although `stage` files the batch for profile 1. The tests
    // expect the owner to come from the batch: the audit row names profile 1, and account 3, which
    // only profile 2 holds, is refused.
    std::string commit(const std::string& batch, bool skip = false, std::int64_t account = 1)
    {
        return f.call("commit_import",
            json { { "batchId", batch }, { "personId", 2 }, { "accountId", account }, { "skipBeforeStart", skip } }
                .dump());
    }

    // What a failed commit must leave exactly as it was.
    std::string snapshot()
    {
        // Joins the counts and the batch statuses with slashes, for example 0 transactions, 3
        // staged rows and "staging" after a first `stage`. It counts rows and doesn't look at
        // their contents. At least one batch must exist: without one `group_concat` gives null,
        // and the whole text would become null.
        return f.query<std::string>(
            "SELECT (SELECT COUNT(*) FROM transactions) || '/' || (SELECT COUNT(*) FROM import_staging) || '/' || "
            "(SELECT group_concat(status) FROM import_batches) || '/' || (SELECT COUNT(*) FROM import_mappings) || "
            "'/' || (SELECT COUNT(*) FROM audit_log) || '/' || (SELECT COUNT(*) FROM commitment_payments) || '/' || "
            "(SELECT COUNT(*) FROM import_batch_participants)");
    }
};

TEST_F(ImportCommit, CommitsForTheOwnerAndEveryLinkedProfile)
{
    std::string batch = stage();
    // The answer counts the owner's rows, 3, and not the 6 transactions written for both profiles.
    EXPECT_EQ(imported_of(commit(batch)), 3);
    // One event covers the whole batch; there is none per row or per profile.
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "transactions:created");
    EXPECT_EQ(f.app.events[0].payload, (json { { "batch", batch } }.dump()));

    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE person_id = 1 AND import_batch_id = '" + batch + "'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE person_id = 2 AND import_batch_id = '" + batch + "'"), 3);
    // Profile 2 files Jumbo by its own mapping, the inflow under its only inflow category.
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(category_id) FROM (SELECT category_id FROM transactions WHERE "
                                   "person_id = 2 ORDER BY id)"),
        "201,201,202");
    // Amounts are stored in cents, so "12,50" becomes 1250. Id 1 is the owner's copy of the first
    // line.
    EXPECT_EQ(f.query<std::string>(
                  "SELECT amount || ' ' || mutation_type || ' ' || counter_account FROM transactions WHERE id = 1"),
        "1250 Betaalautomaat NL02RABO0009876543");
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(person_id || ':' || imported_count) FROM "
                                   "import_batch_participants"),
        "1:3,2:3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging"), 0);
    // The time must be in UTC with the offset written as +00:00, not as Z. A fraction may be
    // absent or have 3, 6 or 9 digits.
    auto committed_at = f.query<std::string>("SELECT committed_at FROM import_batches");
    EXPECT_TRUE(std::regex_match(
        committed_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << committed_at;
    // This compares the exact text, so the keys must stay in alphabetical order and the count must
    // be the owner's 3.
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log WHERE table_name = 'imports'"),
        R"({"account_id":1,"batch_id":")" + batch
            + R"(","linked_profiles":[2],"person_id":1,"transactions_imported":3})");
    // The committed rows list in the ledger's month query.
    EXPECT_EQ(value(f.call("list_transactions", R"({"personId":1,"year":2024,"month":1})")).size(), 3u);

    // Learning: the trimmed counterparty, exact pattern.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_mappings WHERE person_id = 1 AND counterparty_pattern = 'Jumbo'"), 1);

    // A committed batch can't be committed again. It is reported as unknown, and the refusal adds
    // neither transactions nor an audit row.
    auto before = snapshot();
    EXPECT_EQ(commit(batch), refused("validation", "Unknown import batch " + batch));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportCommit, RefusesBatchesAndAccountsThatCannotCommit)
{
    std::string batch = stage();
    auto before = snapshot();
    EXPECT_EQ(commit(batch, false, 3),
        refused("validation",
            "The selected account is not linked to your profile. Go to Finances → Accounts and link it first."));
    // The snapshot taken earlier still applies after this update, because it counts staged rows
    // and ignores their confirmed flag.
    f.exec("UPDATE import_staging SET is_confirmed = 0");
    EXPECT_EQ(commit(batch), refused("validation", "No confirmed rows to import"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(ImportCommit, FailingRowsStopTheWholeCommitInTheirOrder)
{
    // `change` is the SET part of an update on the last staged row. `message` holds {} where the
    // row's line number belongs; the texts about a category that doesn't fit name no row.
    struct Case {
        std::string change;
        std::string message;
    };
    // The last row of the batch fails; the rows before it must not stay behind. The texts name it by its line in
    // the file: line 4, after the header and two rows.
    const std::vector<Case> cases = {
        { "parsed_date = NULL, parsed_amount = NULL", "Row {} has no parsed date" },
        { "parsed_date = '2024-13-01'", "Row {} has an invalid date" },
        { "parsed_date = '2023-02-29'", "Row {} has an invalid date" },
        { "parsed_date = '2024-1-155'", "Row {} has an invalid date" },
        { "parsed_amount = NULL, suggested_flow_type = NULL", "Row {} has no parsed amount" },
        { "suggested_flow_type = NULL, suggested_category_id = NULL", "Row {} has no flow type" },
        { "suggested_category_id = NULL, is_refund = 1", "Row {} has no category assigned" },
        { "is_refund = 1, suggested_category_id = 201",
            "Row {}: is_refund=true is only valid for outflow rows (got 'inflow')" },
        { "suggested_category_id = 201", "Category 201 is not an active category in this profile" },
        { "suggested_category_id = 101", "Category 101 (outflow) does not match the flow type (inflow)" },
    };
    // Cases with two faults in one row fix the order of the checks: date, amount, flow type,
    // missing category, refund, and then whether the category fits. A null date with a null
    // amount, for instance, must report the date. The date 2024-1-155 has ten characters like a
    // valid one, so checking the length alone would let it through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        std::string batch = stage();
        // Staging ids follow the file, so the highest one is the Werkgever inflow. That is why the
        // refund and category messages speak of an inflow.
        auto last = count("SELECT MAX(id) FROM import_staging WHERE batch_id = '" + batch + "'");
        f.exec("UPDATE import_staging SET " + c.change + " WHERE id = " + std::to_string(last));
        auto before = snapshot();
        std::string message = c.message;
        if (auto at = message.find("{}"); at != std::string::npos)
            message.replace(at, 2, "4");
        EXPECT_EQ(commit(batch), refused("validation", message));
        EXPECT_EQ(snapshot(), before);
        // Ends this batch before the next case stages the same file again.
        ASSERT_EQ(f.call("discard_import", json { { "batchId", batch } }.dump()), R"({"ok":true,"value":null})");
    }
    // Blank lines count as lines, as in an editor; a row staged before lines were kept is named by its id.
    std::string spaced = stage("\n\n" + ing_line("20240121", "Jumbo", "Af", "1,00"));
    auto spaced_last = count("SELECT MAX(id) FROM import_staging WHERE batch_id = '" + spaced + "'");
    f.exec("UPDATE import_staging SET parsed_date = '2024-02-30' WHERE id = " + std::to_string(spaced_last));
    EXPECT_EQ(commit(spaced), refused("validation", "Row 7 has an invalid date"));
    // Without a stored line the message falls back to the staging id.
    f.exec("UPDATE import_staging SET source_line = NULL WHERE id = " + std::to_string(spaced_last));
    EXPECT_EQ(commit(spaced), refused("validation", "Row " + std::to_string(spaced_last) + " has an invalid date"));
}

TEST_F(ImportCommit, ZeroAmountRowsAreLeftOutAndTheRestImports)
{
    // Banks write lines of 0,00 for waived costs; this one's mapping fits, so staging confirms it.
    std::string batch = stage(ing_line("20240121", "Jumbo", "Af", "0,00", "Kwijtschelding") + "\n");
    // Makes sure the zero row is confirmed. Otherwise the count of 3 below could come from a row
    // that was never up for import.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging WHERE parsed_amount = 0 AND is_confirmed = 1"), 1);
    EXPECT_EQ(imported_of(commit(batch)), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE person_id = 1"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE person_id = 2"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE amount = 0"), 0);
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(person_id || ':' || imported_count) FROM "
                                   "import_batch_participants"),
        "1:3,2:3");

    // A file of nothing but such lines commits nothing and still ends its batch.
    std::string zeros = value(f.call("parse_csv",
        json { { "personId", 1 },
            { "csvContent", ING_HEADER + "\n" + ing_line("20240122", "Jumbo", "Af", "0,00", "Kwijtschelding") } }
            .dump()))["batch_id"];
    // The zero row is confirmed, so this isn't refused with "No confirmed rows to import"; the
    // commit succeeds with a count of 0.
    EXPECT_EQ(imported_of(commit(zeros)), 0);
    EXPECT_EQ(f.query<std::string>("SELECT status FROM import_batches WHERE batch_id = '" + zeros + "'"), "committed");
}

TEST_F(ImportCommit, RowsBeforeTheStartYearFailOrAreLeftOut)
{
    // With 2024 as the first year, the added row of 31 December 2023 falls one day too early,
    // while the three standard rows are inside.
    f.exec("UPDATE persons SET planning_start_year = 2024 WHERE id = 1");
    std::string batch = stage(ing_line("20231231", "Jumbo", "Af", "9,99"));
    auto before = snapshot();
    EXPECT_EQ(
        commit(batch), refused("before_start_year", "1 import row(s) are dated before the planning start year 2024"));
    EXPECT_EQ(snapshot(), before);
    // The refusal left the batch staging, so the same batch can be committed once the caller
    // agrees to skip. Only the early row drops out.
    EXPECT_EQ(imported_of(commit(batch, true)), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE date < '2024-01-01'"), 0);

    // Everything left out: nothing booked, the batch still committed, no participant, the event still told.
    std::string old = value(f.call("parse_csv",
        json { { "personId", 1 }, { "csvContent", ING_HEADER + "\n" + ing_line("20230105", "Jumbo", "Af", "1,00") } }
            .dump()))["batch_id"];
    EXPECT_EQ(imported_of(commit(old, true)), 0);
    EXPECT_EQ(f.query<std::string>("SELECT status FROM import_batches WHERE batch_id = '" + old + "'"), "committed");
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batch_participants WHERE batch_id = '" + old + "'"), 0);
    // One event for each of the two successful commits; the refused attempt sent none.
    EXPECT_EQ(f.app.events.size(), 2u);
}

TEST_F(ImportCommit, SameFileStagedTwiceIsBookedOnce)
{
    std::string first = stage();
    // Both batches are staged before either is committed, so staging can't find the first one's
    // rows in the ledger. The commit has to compare hashes itself, and it reports 0 instead of
    // failing.
    std::string second = stage();
    EXPECT_EQ(imported_of(commit(first)), 3);
    EXPECT_EQ(imported_of(commit(second)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE person_id = 1"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE person_id = 2"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batch_participants WHERE batch_id = '" + second + "'"), 0);
}

TEST_F(ImportCommit, FanOutChoosesEachProfilesOwnCategory)
{
    // Two rows with one hash in this batch both go to profile 2; a hash it already holds on the account from elsewhere
    // does not.
    std::string batch
        = stage(ing_line("20240115", "Jumbo", "Af", "12,50") + "\n" + ing_line("20240125", "Lidl", "Af", "4,00"));
    // No mapping fits Lidl, so the row is given a category of the owner and confirmed by hand.
    f.exec("UPDATE import_staging SET suggested_category_id = 104, is_confirmed = 1 WHERE raw_counterparty = 'Lidl'");
    auto lidl_hash = f.query<std::string>("SELECT computed_hash FROM import_staging WHERE raw_counterparty = 'Lidl'");
    // Profile 2 already holds the Lidl hash on account 1, here without a batch id. The owner still
    // gets all 5 rows, but profile 2 gets only 4. The query below leaves this row out by asking
    // for a batch id.
    f.exec("INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount, "
           "import_hash) VALUES (2, 1, '2024-01-25', '2024-01-01', 'outflow', 201, 400, '"
        + lidl_hash + "')");
    // Profile 2's Jumbo mapping points at an archived category: its first live outflow category is used.
    f.exec("UPDATE categories SET deleted_at = datetime('now') WHERE id = 201");
    EXPECT_EQ(imported_of(commit(batch)), 5);
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(category_id) FROM (SELECT category_id FROM transactions WHERE "
                                   "person_id = 2 AND import_batch_id IS NOT NULL ORDER BY id)"),
        "203,203,202,203");
    EXPECT_EQ(count("SELECT imported_count FROM import_batch_participants WHERE person_id = 2"), 4);

    // Without any live outflow category of profile 2 the whole commit fails.
    std::string next = stage();
    f.exec("UPDATE categories SET deleted_at = datetime('now') WHERE person_id = 2 AND flow_type_group = 'outflow'");
    // The ledger already holds these lines, so they get new hashes and lose their duplicate mark.
    // Otherwise they would be left out and the missing category would not come up.
    f.exec(
        "UPDATE import_staging SET computed_hash = computed_hash || '-new', duplicate_of_id = NULL, is_confirmed = 1 "
        "WHERE batch_id = '"
        + next + "'");
    auto before = snapshot();
    EXPECT_EQ(commit(next),
        refused("validation",
            "Linked profile 2 has no active outflow category for this shared-account import; add one and re-import"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ImportCommit, SplitRowsKeepTheirDraftsForTheOwnerOnly)
{
    std::string batch = stage();
    // The lowest id is the Jumbo row of 12,50, and the two splits add up to exactly its 1250
    // cents: 1000 + 250.
    auto row = count("SELECT MIN(id) FROM import_staging");
    ASSERT_EQ(
        json::parse(f.call("set_staged_splits",
            json { { "batchId", batch }, { "stagingRowId", row },
                { "splits", json::array({ json::array({ 104, 1000, "a" }), json::array({ 101, 250, nullptr }) }) } }
                .dump()))["ok"],
        true);
    EXPECT_EQ(imported_of(commit(batch)), 3);
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(category_id || ':' || amount) FROM (SELECT * FROM "
                                   "transaction_splits ORDER BY id)"),
        "104:1000,101:250");
    // The row was staged under 101 and is booked under 104, the category of the first split, which
    // is also the larger one here.
    EXPECT_EQ(count("SELECT category_id FROM transactions WHERE id = 1"), 104);
    // The splits name categories of the owner, so profile 2's copy must not carry them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id WHERE "
                    "t.person_id = 2"),
        0);
}

TEST_F(ImportCommit, LearnsMappingsFromTheTrimmedCounterparty)
{
    std::string batch
        = stage(ing_line("20240121", "JUMBO", "Af", "1,00") + "\n" + ing_line("20240122", "   ", "Af", "1,00"));
    // A name of nothing but spaces is staged as null, hence the test for null here. The row is
    // booked like the others but teaches no mapping.
    f.exec("UPDATE import_staging SET suggested_category_id = 104, is_confirmed = 1 WHERE raw_counterparty IS NULL "
           "OR raw_counterparty = 'JUMBO'");
    EXPECT_EQ(imported_of(commit(batch)), 5);
    // Patterns are learned as spelled, so "jumbo", "Jumbo" and "JUMBO" stand side by side. The two
    // Jumbo rows of the standard file give one mapping between them.
    EXPECT_EQ(
        f.query<std::string>("SELECT group_concat(counterparty_pattern || ':' || category_id, ' ') FROM (SELECT * "
                             "FROM import_mappings WHERE person_id = 1 ORDER BY id)"),
        "jumbo:101 werkgever:102 Jumbo:101 Werkgever:102 JUMBO:104");
    // Committing the counterparty again under another category moves the learned mapping.
    std::string again = stage();
    // This can update the whole staging table because the first commit has emptied it, so only the
    // new batch is there.
    f.exec("UPDATE import_staging SET computed_hash = computed_hash || '-2', duplicate_of_id = NULL, is_confirmed = 1");
    f.exec("UPDATE import_staging SET suggested_category_id = 104 WHERE raw_counterparty = 'Jumbo'");
    ASSERT_EQ(imported_of(commit(again)), 3);
    EXPECT_EQ(count("SELECT category_id FROM import_mappings WHERE counterparty_pattern = 'Jumbo'"), 104);
}

TEST_F(ImportCommit, AFailedWriteIsReportedBeforeTheRowsAfterIt)
{
    // Profile 2's copy of the second row cannot be written. Every row after it is wrong in some way of its own; the
    // write fails first, as it comes first in the file, and the commit leaves nothing behind.
    f.exec("CREATE TRIGGER refuse_copy BEFORE INSERT ON transactions WHEN NEW.person_id = 2 AND NEW.amount = 300 "
           "BEGIN SELECT RAISE(ABORT, 'copy refused'); END");
    // Only the last row gets the fault, after the row whose copy is refused. If all rows were
    // checked before the first write, the second and third rounds would report the bad date or
    // category instead.
    const std::vector<std::string> later_faults = { "", "parsed_date = '2024-13-01'", "suggested_category_id = 201" };
    for (const std::string& fault : later_faults) {
        SCOPED_TRACE(fault);
        std::string batch = stage();
        if (!fault.empty())
            f.exec("UPDATE import_staging SET " + fault + " WHERE id = (SELECT MAX(id) FROM import_staging)");
        auto before = snapshot();
        // RAISE(ABORT) undoes only the statement that failed. The first row and the owner's copy
        // of the second are already written by then, so the commit has to roll them back itself,
        // which the snapshot checks.
        EXPECT_EQ(commit(batch), refused("database", "copy refused"));
        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(f.call("discard_import", json { { "batchId", batch } }.dump()), R"({"ok":true,"value":null})");
    }
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(ImportCommit, AMappingThatCannotBeLearnedLeavesOutOnlyItself)
{
    f.exec("CREATE TRIGGER refuse_one BEFORE INSERT ON import_mappings WHEN NEW.counterparty_pattern = 'Jumbo' BEGIN "
           "SELECT RAISE(ABORT, 'no mapping'); END");
    std::string batch = stage(ing_line("20240121", "Lidl", "Af", "4,00"));
    f.exec("UPDATE import_staging SET suggested_category_id = 104, is_confirmed = 1 WHERE raw_counterparty = 'Lidl'");
    EXPECT_EQ(imported_of(commit(batch)), 4);
    // Id 3 is profile 2's mapping, and the refused insert uses up no id, so Werkgever gets 4 and
    // Lidl 5.
    EXPECT_EQ(
        f.query<std::string>("SELECT group_concat(id || ':' || counterparty_pattern || ':' || category_id, ' ') FROM "
                             "(SELECT * FROM import_mappings WHERE person_id = 1 ORDER BY id)"),
        "1:jumbo:101 2:werkgever:102 4:Werkgever:102 5:Lidl:104");
}

class ImportCommitLinks : public ImportCommit {
protected:
    // The amount of 1250, category 101 and a start in 2023 suit the 12,50 Jumbo row that `stage`
    // writes, so the name given decides whether a test has a candidate.
    void commitment(int id, const std::string& name)
    {
        f.exec("INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date, "
               "auto_link) VALUES ("
            + std::to_string(id) + ", 1, '" + name + "', 101, 1250, 'monthly', '2023-01-01', 1)");
    }
};

TEST_F(ImportCommitLinks, LinksOnlyASingleMatchingCommitment)
{
    EXPECT_EQ(imported_of(commit(stage())), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_payments"), 0);

    commitment(1, "Jumbo");
    // Changing the hashes of the booked rows lets the same file be imported again as new.
    f.exec("UPDATE transactions SET import_hash = import_hash || '-old'");
    EXPECT_EQ(imported_of(commit(stage())), 3);
    EXPECT_EQ(f.query<std::string>("SELECT commitment_id || ':' || t.amount FROM commitment_payments p JOIN "
                                   "transactions t ON t.id = p.transaction_id"),
        "1:1250");

    // Now two commitments suit the same row. Neither may be chosen, so the count stays at the 1
    // link from the round before.
    commitment(2, "Jumbo markt");
    f.exec("UPDATE transactions SET import_hash = import_hash || '-old'");
    EXPECT_EQ(imported_of(commit(stage())), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_payments"), 1);
}

TEST_F(ImportCommitLinks, RowsTheSearchLooksAtAndRowsItSkipsKeepTheFileOrder)
{
    // The owner's outflows are searched with their new ids; its inflow and profile 2's copies are not searched.
    commitment(1, "Jumbo");
    std::string batch = stage(ing_line("20240121", "Lidl", "Af", "4,00"));
    f.exec("UPDATE import_staging SET suggested_category_id = 104, is_confirmed = 1 WHERE raw_counterparty = 'Lidl'");
    EXPECT_EQ(imported_of(commit(batch)), 4);
    // Each line is written for the owner and then at once for profile 2, so the owner has the odd
    // ids and profile 2 the even ones. Profile 2 has no mapping for Lidl and gets 203, whose sort
    // order 1 comes before that of 201, although 201 is live here.
    EXPECT_EQ(
        f.query<std::string>("SELECT group_concat(id || ':' || person_id || ':' || category_id || ':' || amount || "
                             "':' || date || ':' || coalesce(counterparty, '-'), ' ') FROM (SELECT * FROM "
                             "transactions ORDER BY id)"),
        "1:1:101:1250:2024-01-15:Jumbo 2:2:201:1250:2024-01-15:Jumbo 3:1:101:300:2024-01-16:Jumbo "
        "4:2:201:300:2024-01-16:Jumbo 5:1:102:200000:2024-01-20:Werkgever 6:2:202:200000:2024-01-20:Werkgever "
        "7:1:104:400:2024-01-21:Lidl 8:2:203:400:2024-01-21:Lidl");
    EXPECT_EQ(
        f.query<std::string>("SELECT group_concat(commitment_id || ':' || transaction_id) FROM commitment_payments"),
        "1:1");
    // A single distinct pair means that every row carries the first day of its month as effective
    // date and the same batch id.
    EXPECT_EQ(f.query<std::string>("SELECT group_concat(effective_date || ':' || import_batch_id, ' ') FROM (SELECT "
                                   "DISTINCT effective_date, import_batch_id FROM transactions ORDER BY 1)"),
        "2024-01-01:" + batch);
}

TEST_F(ImportCommitLinks, BestEffortStepsThatFailAreLeftOut)
{
    commitment(1, "Jumbo");
    f.exec(R"(
        CREATE TRIGGER refuse_link BEFORE INSERT ON commitment_payments BEGIN SELECT RAISE(ABORT, 'no link'); END;
        CREATE TRIGGER refuse_mapping BEFORE INSERT ON import_mappings BEGIN SELECT RAISE(ABORT, 'no mapping'); END;
    )");
    // Both triggers use ABORT, which leaves the transaction open, so the commit can go on without
    // the link and the mappings. All 6 transactions stay, and only the 3 mappings from the setup
    // exist.
    EXPECT_EQ(imported_of(commit(stage())), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_mappings"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 6);
}

TEST_F(ImportCommitLinks, AFailureThatEndsTheTransactionFailsTheWholeCommit)
{
    commitment(1, "Jumbo");
    // RAISE(ROLLBACK) ends the whole transaction, as a full disk or an I/O error does.
    for (const char* table : { "commitment_payments", "import_mappings" }) {
        SCOPED_TRACE(table);
        f.exec(std::string("CREATE TRIGGER end_all BEFORE INSERT ON ") + table
            + " BEGIN SELECT RAISE(ROLLBACK, 'disk gone'); END;");
        std::string batch = stage();
        auto before = snapshot();
        // After such a failure no transaction is left to go on in, and later writes would stand on
        // their own. Even a step that may otherwise fail must then stop the commit. Only the kind
        // of error is compared, not its text.
        auto answer = json::parse(commit(batch));
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"]["kind"], "database");
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(
            f.query<std::int64_t>("SELECT COUNT(*) FROM import_staging WHERE batch_id = '" + batch + "'") == 0);
        // The next round creates a trigger of the same name on the other table, and must meet only
        // that one.
        f.exec("DROP TRIGGER end_all");
        ASSERT_EQ(f.call("discard_import", json { { "batchId", batch } }.dump()), R"({"ok":true,"value":null})");
    }
    EXPECT_TRUE(f.app.events.empty());
}

// A look-up by import hash finds the few rows that hold the hash through its index, whatever else it names: led by
// the account and profile instead, every line of a file walks every row of the account, and a 20,000-line commit
// on a large ledger takes minutes.
TEST_F(ImportCommit, HashLookUpsSearchTheHashIndex)
{
    struct Case {
        const char* name;
        const std::string& sql;
    };
    const Case cases[] = {
        { "staged lines of a profile", import_repo::duplicate_hashes_sql() },
        { "staged lines of a profile on an account", import_repo::duplicate_hashes_on_account_sql() },
        { "the batch's hashes held on the account", import_repo::hashes_held_outside_batch_sql() },
        { "a copy held by a former holder", settlement_repo::former_holder_copy_sql() },
    };
    // The connection is reached through this lock, so it is held until the last statement has been
    // read.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unbound parameters are null: the plan does not depend on them.
        auto statement = db::Statement::prepare(lock->connection(), "EXPLAIN QUERY PLAN " + c.sql);
        ASSERT_TRUE(statement) << statement.error().message();
        std::vector<std::string> plan;
        // The fourth column of EXPLAIN QUERY PLAN holds the readable text of a step. A failing
        // step ends the loop like the end of the rows does; if that happens at once, the check for
        // an empty plan catches it.
        while (statement->step().value_or(false))
            plan.push_back(statement->row().get<std::string>(3));
        ASSERT_FALSE(plan.empty());
        int searches = 0;
        for (const std::string& step : plan) {
            // The plan names tables by their alias, and these queries are expected to call the
            // ledger `t` or `copy`. Whoever renames an alias must change the texts here too.
            EXPECT_FALSE(step.starts_with("SCAN t") || step.starts_with("SCAN copy")) << step;
            if (step.starts_with("SEARCH t ") || step.starts_with("SEARCH copy ")) {
                // The bracketed part must name the hash alone, as that is the column SQLite uses
                // to enter the index.
                EXPECT_NE(step.find(" USING INDEX idx_transactions_import_hash (import_hash=?)"), std::string::npos)
                    << step;
                ++searches;
            }
        }
        // Exactly one search must have been seen. Without this count, a query under another alias
        // would match none of the texts above and pass unchecked.
        EXPECT_EQ(searches, 1);
    }
}

}
