/*
 * Sends whole bank files as strings through the staging command and checks the answer, the staged
 * rows and, after a commit, the ledger tables. The tests share a fixture that seeds person 1 with
 * two accounts and two categories, and they build their files from header constants and small line
 * builders. A test stages a file first, takes the batch_id from the answer and hands it to the
 * later commands, because patching, the start-year check and the commit all work on a batch. Row
 * counts taken right after a refusal show that it wrote nothing, so their place between the calls
 * matters.
 */
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

// Bank downloads as households have them, staged and committed through the dispatcher: layouts no bank layout
// knows, ING's savings download, lines that cannot be read and amounts beyond the ledger's ceiling.
namespace {

using nlohmann::json;

// Eleven columns, separated by semicolons and without quotes. The data rows below must keep this
// order, and the English header names the same eleven columns in the same order.
const std::string ING_SAVINGS_HEADER = "Datum;Omschrijving;Rekening;Rekening naam;Tegenrekening;Af Bij;Bedrag;Valuta;"
                                       "Mutatiesoort;Mededelingen;Saldo na mutatie";
const std::string ING_SAVINGS_HEADER_EN
    = R"x("Date","Description","Account","Account name","Counterparty","Debit/credit","Amount","Currency","Transaction type","Notifications","Resulting balance")x";
// The raw string needs its x delimiter: the column "Bedrag (EUR)" contains a closing parenthesis
// followed by a quote, which would end a plain R"(...)" literal there.
const std::string ING_CURRENT_HEADER
    = R"x("Datum","Naam / Omschrijving","Rekening","Tegenrekening","Code","Af Bij","Bedrag (EUR)","Mutatiesoort","Mededelingen")x";

// Each test gets a freshly seeded fixture, and the ids set here (accounts 1 and 2, categories 101
// and 102) are written out literally in the tests' SQL and JSON. Change them here and the tests
// must follow.
class BankDownloads : public ::testing::Test, public StagingDispatch {
protected:
    void SetUp() override
    {
        // The outflow category 101 and the inflow category 102 let a test map counterparties for
        // both directions. Both accounts are linked to person 1, so one file can be booked into
        // either of them.
        f.exec(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (101, 1, 'Boodschappen', 'outflow');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (102, 1, 'Rente', 'inflow');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (2, 1, 'Spaar', 'savings');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (1, 2);
        )");
    }
};

TEST_F(BankDownloads, FilesOfNoKnownLayoutAreRefusedAtStagingAndLeaveNothing)
{
    const std::string refused_files[] = {
        // Rabobank's credit-card statement: its reference number would have been read as an amount.
        R"x("Tegenrekening IBAN","Munt","Creditcard Nummer","Productnaam","Creditcard Regel1","Creditcard Regel2","Transactiereferentie","Datum","Bedrag","Omschrijving","Oorspr bedrag","Oorspr munt","Koers")x"
        "\n\"\",\"EUR\",\"1234\",\"Rabo "
        "CreditCard\",\"\",\"\",\"14000000000\",\"2024-01-15\",\"-1,00\",\"Shop\",\"\",\"\",\"\"",
        // Another bank's download, and an old layout without a direction column.
        "Buchungstag;Wertstellung;Betrag;Empfaenger\n15.01.2024;15.01.2024;-12,50;Laden",
        "Datum,Naam,Rekening,Bedrag\n20240115,Jansen,NL01,12",
        "",
    };
    for (const std::string& content : refused_files) {
        SCOPED_TRACE(content);
        EXPECT_EQ(stage_answer(content),
            refused("validation", "Tarnovelle does not recognise this file as a download of ING, Rabobank or ABN AMRO",
                "unknown_bank_file"));
    }
    // These counts must come before the ABN AMRO file below is staged, since a successful staging
    // leaves a batch and rows of its own.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging"), 0);

    // The headerless ABN AMRO download is still its bank's.
    auto abn = stage("123456789\tEUR\t20240115\t1.000,00\t987,50\t20240115\t-12,50\tBEA, Betaalpas   Albert Heijn");
    // This file is a single data row of eight tab-separated fields, so the bank has to be
    // recognised from the shape of the row and not from column names.
    EXPECT_EQ(abn["detected_bank"], "abn_amro");
}

TEST_F(BankDownloads, IngSavingsDownloadIsRead)
{
    struct Case {
        std::string name;
        std::string content;
    };
    // Both files hold the same three bookings, so one set of expectations serves both. Between
    // them they vary the separator, the quoting, the line end (LF or CRLF) and the direction words
    // (Bij/Af or Credit/Debit). Each also mixes dashed and compact dates.
    const Case cases[] = {
        { "dutch, unquoted",
            ING_SAVINGS_HEADER
                + "\n2024-01-15;Van Oranje Spaarrekening V123;V123;Spaardoel;NL12INGB0001234567;Bij;1427,00;EUR;"
                  "Overschrijving;Van betaalrekening;5000,00\n"
                  "20240131;Rente;V123;Spaardoel;;Bij;3,15;EUR;Rente;;5003,15\n"
                  "2024-02-01;Naar "
                  "betaalrekening;V123;Spaardoel;NL12INGB0001234567;Af;50;EUR;Overschrijving;;4953,15\n" },
        { "english, quoted",
            ING_SAVINGS_HEADER_EN
                + "\r\n\"2024-01-15\",\"Van Oranje Spaarrekening V123\",\"V123\",\"Spaardoel\",\"NL12INGB0001234567\","
                  "\"Credit\",\"1427,00\",\"EUR\",\"Overschrijving\",\"Van betaalrekening\",\"5000,00\"\r\n"
                  "\"20240131\",\"Rente\",\"V123\",\"Spaardoel\",\"\",\"Credit\",\"3,15\",\"EUR\",\"Rente\",\"\","
                  "\"5003,15\"\r\n"
                  "\"2024-02-01\",\"Naar betaalrekening\",\"V123\",\"Spaardoel\",\"NL12INGB0001234567\",\"Debit\","
                  "\"50\",\"EUR\",\"Overschrijving\",\"\",\"4953,15\"\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto staged = stage(c.content);
        EXPECT_EQ(staged["detected_bank"], "ing");
        auto list = rows(staged["batch_id"]);
        // The line end after the last booking must not produce a fourth row. The assertion also
        // guards the indexing below.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0]["parsed_date"], "2024-01-15");
        // Amounts are staged in cents and without a sign: 1427,00 becomes 142700, and the
        // direction is kept apart in suggested_flow_type.
        EXPECT_EQ(list[0]["parsed_amount"], 142700);
        EXPECT_EQ(list[0]["suggested_flow_type"], "inflow");
        // For this layout the description comes from the Omschrijving column, not from
        // Mededelingen, which holds "Van betaalrekening" in this row.
        EXPECT_EQ(list[0]["raw_description"], "Van Oranje Spaarrekening V123");
        EXPECT_EQ(list[0]["counter_account"], "NL12INGB0001234567");
        EXPECT_EQ(list[0]["mutation_type"], "Overschrijving");
        EXPECT_EQ(list[0]["validation_error"], nullptr);
        EXPECT_EQ(list[1]["parsed_date"], "2024-01-31");
        EXPECT_EQ(list[1]["parsed_amount"], 315);
        // The file writes this amount as a bare 50, without decimals. It has to be read as whole
        // euros, 50 x 100 = 5000 cents, and not as 50 cents.
        EXPECT_EQ(list[2]["parsed_amount"], 5000);
        EXPECT_EQ(list[2]["suggested_flow_type"], "outflow");
    }
}

TEST_F(BankDownloads, AmountsBeyondTheCeilingAreStagedNotImportableAndRefusedAtTheCommit)
{
    // With this mapping a row for Prijzen gets a category and can be confirmed at staging. The
    // three rows below differ in nothing but their amount, so an unconfirmed one is held back by
    // the amount alone.
    f.exec("INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Prijzen', 101)");
    auto line = [](const std::string& amount) {
        return "\"20240115\",\"Prijzen\",\"NL01INGB0001234567\",\"\",\"GT\",\"Af\",\"" + amount
            + "\",\"Overschrijving\",\"\"";
    };
    // In cents the first amount is 9223372036854775807, the largest signed 64-bit value, so it
    // still fits the integer type and must be stopped by the ceiling. The second is
    // 10000000000001, one cent over, and the third is 10000000000000, exactly on it.
    auto staged = stage(ING_CURRENT_HEADER + "\n" + line("92233720368547758,07") + "\n" + line("100.000.000.000,01")
        + "\n" + line("100.000.000.000,00") + "\n");
    auto list = rows(staged["batch_id"]);
    ASSERT_EQ(list.size(), 3u);
    for (std::size_t index : { 0u, 1u }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(list[index]["validation_error"], "amount_too_large");
        EXPECT_EQ(list[index]["is_confirmed"], false);
    }
    // The ceiling itself is an amount like any other.
    EXPECT_EQ(list[2]["validation_error"], nullptr);
    EXPECT_EQ(list[2]["is_confirmed"], true);
    // The patch supplies a flow type and a category, so the row lacks nothing else and the refusal
    // can come from its validation error alone.
    json patch = { { "id", list[0]["id"] }, { "flow_type", "outflow" }, { "category_id", 101 },
        { "is_confirmed", true }, { "is_refund", false } };
    EXPECT_EQ(f.call("set_staged_rows", json { { "batchId", staged["batch_id"] }, { "patches", { patch } } }.dump()),
        refused("validation",
            "Staged row " + std::to_string(list[0]["id"].get<std::int64_t>())
                + " cannot be imported (amount_too_large)"));

    // A row staged before the ceiling held it is refused by the commit, which writes nothing.
    f.exec("UPDATE import_staging SET is_confirmed = 1, validation_error = NULL");
    // The UPDATE before this confirms all three rows and wipes their errors, so the commit has to
    // look at the amounts themselves instead of relying on what staging recorded.
    json commit
        = { { "batchId", staged["batch_id"] }, { "personId", 1 }, { "accountId", 1 }, { "skipBeforeStart", false } };
    EXPECT_EQ(f.call("commit_import", commit.dump()),
        refused("validation", "Row 2 has an amount beyond 10000000000000 cents"));
    // The third row is within the ceiling and confirmed, yet it is not booked either: one refused
    // row stops the whole commit. The batch stays staged with its three rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging"), 3);
}

TEST_F(BankDownloads, LinesThatCannotBeReadAreCountedAndNamed)
{
    auto line = [](int day) {
        return "\"202401" + std::string(day < 10 ? "0" : "") + std::to_string(day)
            + "\",\"Winkel\",\"NL01INGB0001234567\",\"\",\"BA\",\"Af\",\"1,00\",\"Betaalautomaat\",\"\"";
    };
    std::string file = ING_CURRENT_HEADER;
    for (int number = 2; number <= 30; ++number) {
        std::string text = line(number);
        // Line 14 lost its opening quote, line 27 was cut short by an editor; line 20 is blank.
        if (number == 14)
            text.erase(0, 1);
        // Forty characters end exactly after the third quoted field, the account number. The
        // quotes are therefore balanced, and what makes the line unreadable is that three of the
        // nine fields are left.
        if (number == 27)
            text = text.substr(0, 40);
        if (number == 20)
            text = "   ";
        file += "\n" + text;
    }
    auto answer = json::parse(stage_answer(file));
    ASSERT_TRUE(answer["ok"]) << answer;
    EXPECT_EQ(answer["value"]["unreadable_line_count"], 2);
    EXPECT_EQ(answer["value"]["unreadable_lines"], json::array({ 14, 27 }));
    EXPECT_EQ(rows(answer["value"]["batch_id"]).size(), 26u);

    auto clean = json::parse(stage_answer(ING_CURRENT_HEADER + "\n" + line(2)));
    EXPECT_EQ(clean["value"]["unreadable_line_count"], 0);
    // With nothing to report the list is still present as an empty array, not null or absent.
    EXPECT_EQ(clean["value"]["unreadable_lines"], json::array());
}

// ING's download of all accounts: each row names the account it belongs to.
std::string ing_line(const std::string& date, const std::string& name, const std::string& account,
    const std::string& direction, const std::string& amount)
{
    // The values are put between quotes as they are, without escaping, so an argument must not
    // contain a quote. The counter account is the same in each row; the account in the third
    // column is the file's own side.
    return "\"" + date + "\",\"" + name + "\",\"" + account + "\",\"NL99RABO0123456789\",\"GT\",\"" + direction
        + "\",\"" + amount + "\",\"Overschrijving\",\"\"";
}

TEST_F(BankDownloads, AFileOfSeveralOwnAccountsBooksOnlyTheChosenAccountsRows)
{
    // Both counterparties are mapped so that all five rows are ready to import. What the commit
    // then leaves out is left out because of its account.
    f.exec(R"(
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Winkel', 101);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Rente', 102);
    )");
    const std::string current = "NL11INGB0000000001";
    const std::string savings = "NL22INGB0000000002";
    // The first row writes the account number with spaces. It has to be counted with the two rows
    // that write it without, which gives 3 and 2 below and not a third account.
    std::string file = ING_CURRENT_HEADER + "\n"
        + ing_line("20240102", "Winkel", "NL11 INGB 0000 0000 01", "Af", "12,50") + "\n"
        + ing_line("20240103", "Winkel", savings, "Af", "3,15") + "\n"
        + ing_line("20240104", "Winkel", current, "Af", "3,15") + "\n"
        + ing_line("20240105", "Rente", savings, "Bij", "1,00") + "\n"
        + ing_line("20240106", "Rente", current, "Bij", "2,00") + "\n";
    auto staged = stage(file);
    EXPECT_EQ(staged["file_accounts"],
        json::parse(
            R"([{"number":"NL11INGB0000000001","row_count":3},{"number":"NL22INGB0000000002","row_count":2}])"));
    const std::string batch = staged["batch_id"];
    auto list = rows(batch);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0]["own_account"], current);
    EXPECT_EQ(list[1]["own_account"], savings);

    // The commit starts without ownAccount. The same object gets a number the file does not hold,
    // and later the right one, so the three attempts differ in that field alone.
    json commit = { { "batchId", batch }, { "personId", 1 }, { "accountId", 1 }, { "skipBeforeStart", false } };
    // Without a choice (and with nothing the account remembers) the file is not booked into one account whole.
    EXPECT_EQ(f.call("commit_import", commit.dump()),
        refused("validation", "This file holds the rows of several accounts; choose which of them is this account",
            "several_own_accounts"));
    commit["ownAccount"] = "NL33INGB0000000003";
    EXPECT_EQ(f.call("commit_import", commit.dump()),
        refused("validation", "This file holds no rows of account NL33INGB0000000003"));
    // Both refusals have to leave the ledger and the staged batch untouched, because the same
    // batch is committed further down.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);

    // The start-year check counts only the rows the commit would take.
    f.exec("UPDATE persons SET planning_start_year = 2025 WHERE id = 1");
    auto check = answer_value(f.call(
        "check_import_start_year", json { { "batchId", batch }, { "personId", 1 }, { "ownAccount", current } }.dump()));
    // All five rows are dated 2024 and so fall before 2025, but three belong to the chosen
    // account. The start year is cleared again afterwards so that it plays no part in the commits.
    EXPECT_EQ(check["count"], 3);
    f.exec("UPDATE persons SET planning_start_year = NULL WHERE id = 1");

    commit["ownAccount"] = current;
    EXPECT_EQ(answer_value(f.call("commit_import", commit.dump())),
        json::parse(R"({"imported":3,"matched":0,"left_out":0,"other_accounts":2})"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE account_id = 1"), 3);
    // The two outflows of the chosen account are 12,50 and 3,15, together 1250 + 315 = 1565 cents.
    // Had the savings row of 3,15 been booked too, the sum would be 1880.
    EXPECT_EQ(count("SELECT SUM(amount) FROM transactions WHERE flow_type = 'outflow'"), 1565);
    // The dates are needed next to the amounts: 3,15 also occurs in the chosen account, on 4
    // January. The savings rows are those of 3 and 5 January.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE amount IN (100, 315) AND date IN ('2024-01-03', "
                    "'2024-01-05')"),
        0);
    // The commit clears the whole batch, including the two rows it did not book. That is why the
    // file has to be staged again below before the savings rows can be imported.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging"), 0);
    auto accounts = answer_value(f.call("list_accounts", json { { "personId", 1 } }.dump()));
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0]["import_account_number"], current);
    EXPECT_EQ(accounts[1]["import_account_number"], nullptr);

    // The next download of both accounts goes into the one the account was imported from, without asking again.
    auto next = stage(ING_CURRENT_HEADER + "\n" + ing_line("20240202", "Winkel", current, "Af", "4,00") + "\n"
        + ing_line("20240203", "Winkel", savings, "Af", "5,00") + "\n");
    // There is no ownAccount here. The number stored on account 1 by the previous commit makes the
    // choice, so this step depends on that commit having succeeded.
    commit = { { "batchId", next["batch_id"] }, { "personId", 1 }, { "accountId", 1 }, { "skipBeforeStart", false } };
    EXPECT_EQ(answer_value(f.call("commit_import", commit.dump())),
        json::parse(R"({"imported":1,"matched":0,"left_out":0,"other_accounts":1})"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE amount = 500"), 0);

    // The other account's rows of the first file are booked into the savings account when that is chosen.
    auto again = stage(file);
    // Account 2 has no remembered number yet, so the choice is made explicitly. The three rows of
    // the other account, already booked from the first staging, are reported under other_accounts
    // and not as matched.
    commit = { { "batchId", again["batch_id"] }, { "personId", 1 }, { "accountId", 2 }, { "skipBeforeStart", false },
        { "ownAccount", savings } };
    EXPECT_EQ(answer_value(f.call("commit_import", commit.dump())),
        json::parse(R"({"imported":2,"matched":0,"left_out":0,"other_accounts":3})"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE account_id = 2"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE id = 2 AND import_account_number = 'NL22INGB0000000002'"), 1);
}

TEST_F(BankDownloads, AFileOfOneAccountIsBookedWholeAndItsNumberRemembered)
{
    f.exec("INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Winkel', 101)");
    const std::string current = "NL11INGB0000000001";
    auto staged = stage(ING_CURRENT_HEADER + "\n" + ing_line("20240102", "Winkel", current, "Af", "12,50") + "\n"
        + ing_line("20240103", "Winkel", current, "Af", "3,15") + "\n");
    EXPECT_EQ(staged["file_accounts"], json::parse(R"([{"number":"NL11INGB0000000001","row_count":2}])"));
    // No ownAccount is given and account 1 remembers none, yet the commit goes through: with a
    // single account in the file there is nothing to choose.
    json commit
        = { { "batchId", staged["batch_id"] }, { "personId", 1 }, { "accountId", 1 }, { "skipBeforeStart", false } };
    EXPECT_EQ(answer_value(f.call("commit_import", commit.dump())),
        json::parse(R"({"imported":2,"matched":0,"left_out":0,"other_accounts":0})"));
    // The number is stored without having been chosen, so a later file holding several accounts
    // can be sorted by it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE id = 1 AND import_account_number = 'NL11INGB0000000001'"), 1);

    // ABN AMRO's download names the account in its first column.
    auto abn = stage("123456789\tEUR\t20240115\t1.000,00\t987,50\t20240115\t-12,50\tBEA, Betaalpas   Winkel");
    // The account number is reported as text, as the quotes in the expected JSON require, although
    // it consists of digits.
    EXPECT_EQ(abn["file_accounts"], json::parse(R"([{"number":"123456789","row_count":1}])"));
}

}
