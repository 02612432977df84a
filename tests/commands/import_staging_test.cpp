/*
 * Drives the import commands through the dispatcher, from reading a dropped bank file to reviewing
 * its staged rows. The staging tests feed CSV text to parse_csv and read the rows back by batch
 * id, with mappings and ledger rows seeded by SQL beforehand because suggestions and duplicates
 * are settled while staging. The review tests start from one staged batch and check that patches,
 * draft splits and discards either apply whole or leave the tables as they were. The file reading
 * tests use real files in a temporary directory, which must be registered as dropped before the
 * command will read them.
 */
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/bank_file.hpp"
#include "support/dispatch.hpp"
#include "support/ing_csv.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;

// Rows built without notes get this text, which comes back as raw_description and as the last part
// of computed_hash.
const IngLine ing_line { .default_notes = "Pasvolgnr: 001" };

// Profile 1 (seeded) gets categories 101 to 104; profile 2 has one of its own.
class ImportStaging : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        // Supplies categories 101 and 104. The rows below add an inflow, a savings and another
        // profile's category, so that tests can name one of the wrong flow type or the wrong
        // owner.
        f.exec(SAM_AND_SHOPPING_CATEGORIES);
        f.exec(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (102, 1, 'Salaris', 'inflow');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (103, 1, 'Spaarpot', 'savings_transfer');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (201, 2, 'Eten', 'outflow');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
        )");
    }

    json value(const std::string& answer) { return answer_value(answer); }

    // Gives the untouched answer text, so that refusals can be compared byte for byte; stage() is
    // for content that is expected to be accepted.
    std::string stage_answer(const std::string& content, std::int64_t person = 1)
    {
        return f.call("parse_csv", json { { "personId", person }, { "csvContent", content } }.dump());
    }

    // Stages the content and answers the batch id.
    std::string stage(const std::string& content, std::int64_t person = 1)
    {
        return value(stage_answer(content, person))["batch_id"].get<std::string>();
    }

    json rows(const std::string& batch)
    {
        return value(f.call("get_staged_rows", json { { "batchId", batch } }.dump()));
    }

    // Each patch may be an object with named fields or an array of the five values in order. The
    // answer comes back raw, as refusals are compared as text.
    std::string patch(const std::string& batch, const json& patches)
    {
        return f.call("set_staged_rows", json { { "batchId", batch }, { "patches", patches } }.dump());
    }
};

TEST_F(ImportStaging, StagesAnIngFileRowByRow)
{
    // Lower case and without the shop number on purpose: the mapping has to be found as a part of
    // "Albert Heijn 1234", ignoring case.
    f.exec(
        "INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'albert heijn', 101)");
    auto answer = json::parse(stage_answer(ING_HEADER + "\n" + ing_line("20240115", "Albert Heijn 1234", "Af", "38,12")
        + "\n" + ing_line("20240116", "Werkgever BV", "Bij", "2.500,00", "Naam: Werkgever BV Omschrijving: Salaris jan")
        + "\n"));
    ASSERT_TRUE(answer["ok"]) << answer;
    EXPECT_EQ(answer["value"]["detected_bank"], "ing");
    std::string batch = answer["value"]["batch_id"];
    // The pattern is that of a version 4 UUID: the third group starts with 4, and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(batch, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << batch;

    auto staged = rows(batch);
    ASSERT_EQ(staged.size(), 2u);
    json first = staged[0];
    // The id is handed out by the database, so it is dropped before the rest of the record is
    // compared whole.
    first.erase("id");
    EXPECT_EQ(first.dump(),
        json::parse(R"({"batch_id":")" + batch + R"(","raw_date":"20240115","raw_amount":"38,12",
            "raw_description":"Pasvolgnr: 001","raw_counterparty":"Albert Heijn 1234","parsed_date":"2024-01-15",
            "parsed_amount":3812,"suggested_flow_type":"outflow","suggested_category_id":101,
            "computed_hash":"2024-01-15-3812-Albert Heijn 1234-Pasvolgnr: 001","duplicate_of_id":null,
            "validation_error":null,"is_confirmed":true,"is_refund":false,"counter_account":"NL02RABO0009876543",
            "mutation_type":"Betaalautomaat","memo":null,"source_line":2,"own_account":"NL01INGB0001234567","duplicate_is_manual":false,"duplicate_date":null})")
            .dump());
    EXPECT_EQ(staged[1]["raw_counterparty"], "Werkgever BV");
    EXPECT_EQ(staged[1]["suggested_flow_type"], "inflow");
    // No mapping names the employer, so the row has no category to confirm and waits for the user.
    EXPECT_EQ(staged[1]["is_confirmed"], false);
    // Staging writes no audit row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

TEST_F(ImportStaging, FilesWithoutRowsLeaveNothingBehind)
{
    // Three ways to have no rows: the header alone, the header with blank lines, and a line with
    // too few columns. Each must be refused without a batch record remaining, which the counts
    // after the loop check.
    for (const std::string& content :
        { ING_HEADER, ING_HEADER + "\n\n   \n", ING_HEADER + "\n\"20240115\";\"too\";\"few\"\n" }) {
        SCOPED_TRACE(content);
        EXPECT_EQ(stage_answer(content), refused("validation", "No valid rows found in CSV file"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging"), 0);
    // A profile that does not exist fails the batch's foreign key, also leaving nothing.
    auto missing = json::parse(stage_answer(ING_HEADER + "\n" + ing_line("20240115", "x", "Af", "1,00"), 99));
    // Only the kind is compared. The file itself is fine here, so this failure comes from writing
    // the batch and not from reading the text.
    EXPECT_EQ(missing["error"]["kind"], "database");
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
}

TEST_F(ImportStaging, WindowsLineEndsAndBlankLinesStageTheSameRows)
{
    std::string a = ing_line("20240115", "Jumbo", "Af", "1,00");
    std::string b = ing_line("20240116", "Lidl", "Af", "2,00");
    auto unix_rows = rows(stage(ING_HEADER + "\n" + a + "\n\n  \n" + b + "\n"));
    // Besides its CRLF line ends, this file has no line end after its last row, which must still
    // be staged.
    auto windows_rows = rows(stage(ING_HEADER + "\r\n" + a + "\r\n\r\n" + b));
    ASSERT_EQ(unix_rows.size(), 2u);
    ASSERT_EQ(windows_rows.size(), 2u);
    // The hash is built from date, amount, counterparty and notes, so equal hashes show that these
    // four were read alike from both files.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(unix_rows[i]["computed_hash"], windows_rows[i]["computed_hash"]);
}

// A file of thousands of lines is read in parts side by side: every row keeps its own line and its place, blank
// and unreadable lines anywhere (at the edges of the parts too) are left out, lone CRs end lines as LF does, and
// the mapped and refund suggestions and duplicates are those of a file read line by line.
TEST_F(ImportStaging, LargeFilesStageEveryRowAtItsOwnLine)
{
    f.exec(R"(
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'winkel 7', 101);
        INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
            counterparty) VALUES (60, 1, 1, '2024-03-20', '2024-03-01', 'outflow', 101, 1234, 'Winkel 3');
    )");
    constexpr int LINES = 9'001;
    std::string file = ING_HEADER + "\n";
    std::vector<int> row_lines;
    for (int line = 2; line <= LINES; ++line) {
        if (line % 997 == 0) {
            file += "   \n";
            continue;
        }
        if (line % 1000 == 1) {
            file += "\"20240101\";\"too\";\"few\"\n";
            continue;
        }
        // Keeps the day between 1 and 28, so every date is a real one in March.
        int day = 1 + line % 28;
        std::string date = "202403" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        std::string amount = line == 4'501 ? "12,34" : std::to_string(line) + ",00";
        std::string party = line == 4'501 ? "Winkel 3" : "Winkel " + std::to_string(line % 10);
        file += ing_line(date, party, line % 5 == 0 ? "Bij" : "Af", amount, "regel " + std::to_string(line));
        file += line % 7 == 0 ? "\r" : "\n";
        // Records the file line of each readable row. Skipped lines leave gaps, so a staged row's
        // position alone would not tell its line.
        row_lines.push_back(line);
    }
    auto staged = rows(stage(file));
    ASSERT_EQ(staged.size(), row_lines.size());
    for (std::size_t i = 0; i < staged.size(); ++i) {
        const json& row = staged[i];
        int line = row_lines[i];
        SCOPED_TRACE(line);
        // ASSERT because one row out of place shifts those after it, and thousands of further
        // failures would say nothing new.
        ASSERT_EQ(row["source_line"], line);
        EXPECT_EQ(row["raw_description"], "regel " + std::to_string(line));
        // The pattern 'winkel 7' is contained only in the name given to lines whose number ends in
        // 7.
        bool mapped = line % 10 == 7;
        bool inflow = line % 5 == 0;
        EXPECT_EQ(row["suggested_category_id"], mapped ? json(101) : json(nullptr));
        EXPECT_EQ(row["is_refund"], mapped && inflow);
        EXPECT_EQ(row["suggested_flow_type"], inflow && !mapped ? "inflow" : "outflow");
        EXPECT_EQ(row["duplicate_of_id"], line == 4'501 ? json(60) : json(nullptr));
    }
}

// A large file is matched part by part as it is read, each part reaching days of its own: every payment booked by
// hand stands for the first line of its amount within three days, wherever the parts of the file begin, and for no
// line after it; a payment near no line stands for none.
TEST_F(ImportStaging, LargeFilesTakeEachBookedPaymentOnceWhereverTheirPartsBegin)
{
    using namespace std::chrono;
    constexpr int LINES = 9'000;
    // Line n is dated n days after this day, so the lines run from 2001 into 2025 and each stretch
    // of the file has dates of its own.
    const sys_days first_day = sys_days(year { 2001 } / 1 / 1);
    // The format decides between the bank's 20010102 and the ledger's 2001-01-02. One that writes
    // "-01" for the day uses only year and month; snprintf ignores the argument left over.
    auto date_of = [&](int line, const char* format) {
        year_month_day day { first_day + days { line } };
        char text[16];
        std::snprintf(text, sizeof text, format, static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
            static_cast<unsigned>(day.day()));
        return std::string(text);
    };
    // Every 250th line and the next share an amount: the payment booked between them is the first one's.
    auto pair_amount = [](int line) { return line % 250 == 0 || line % 250 == 1; };
    std::string file = ING_HEADER + "\n";
    std::string booked = "INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, "
                         "category_id, amount) VALUES ";
    for (int line = 0; line < LINES; ++line) {
        std::string amount = pair_amount(line) ? std::to_string(line - line % 250 + 7) + ",00"
                                               : std::to_string(100'000 + line) + ",00";
        file += ing_line(date_of(line, "%04d%02u%02u"), "Winkel", "Af", amount, "regel " + std::to_string(line)) + "\n";
        if (line % 250 == 0)
            booked += "(1, 1, '" + date_of(line + 1, "%04d-%02u-%02u") + "', '" + date_of(line + 1, "%04d-%02u-01")
                + "', 'outflow', 101, " + std::to_string((line + 7) * 100) + "), ";
    }
    // The file ends with a line of its first day, so its two ends name that day alone: the parts reach the others.
    file += ing_line(date_of(0, "%04d%02u%02u"), "Winkel", "Af", "1,23", "laatste") + "\n";
    // Four days after the last day: near no line.
    booked += "(1, 1, '" + date_of(LINES + 3, "%04d-%02u-%02u") + "', '" + date_of(LINES + 3, "%04d-%02u-01")
        + "', 'outflow', 101, " + std::to_string(100'000 + LINES - 1) + "00)";
    f.exec(booked);
    auto staged = rows(stage(file));
    // One more than LINES for the closing line dated on the first day.
    ASSERT_EQ(staged.size(), static_cast<std::size_t>(LINES + 1));
    EXPECT_TRUE(staged[LINES]["duplicate_of_id"].is_null());
    std::set<std::int64_t> taken;
    for (int line = 0; line < LINES; ++line) {
        SCOPED_TRACE(line);
        const json& duplicate = staged[static_cast<std::size_t>(line)]["duplicate_of_id"];
        if (line % 250 == 0) {
            ASSERT_TRUE(duplicate.is_number_integer());
            // insert() reports false for an id already in the set, so this fails when two lines
            // name the same payment.
            EXPECT_TRUE(taken.insert(duplicate.get<std::int64_t>()).second);
        } else {
            EXPECT_TRUE(duplicate.is_null());
        }
    }
    // 9000 / 250 = 36 pairs, so each payment booked beside a pair was taken; the one four days off
    // is not among them.
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(LINES / 250));
}

TEST_F(ImportStaging, OnlyTheProfilesLedgerMakesDuplicates)
{
    std::string file = ING_HEADER + "\n" + ing_line("20240115", "Jumbo", "Af", "1,00") + "\n"
        + ing_line("20240115", "Jumbo", "Af", "1,00") + "\n" + ing_line("20240117", "Lidl", "Af", "3,00");
    // With this mapping the Jumbo lines would be confirmed on their own, so that is_confirmed is
    // false further down can only come from the duplicate.
    f.exec("INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'jumbo', 101)");
    auto before = rows(stage(file));
    // Two identical lines share a hash; neither is a duplicate while nothing is in the ledger.
    EXPECT_EQ(before[0]["computed_hash"], before[1]["computed_hash"]);
    EXPECT_TRUE(before[0]["duplicate_of_id"].is_null());
    EXPECT_TRUE(before[1]["duplicate_of_id"].is_null());

    // The hashes are taken from the staged rows, so the test does not depend on how they are put
    // together.
    std::string hash = before[0]["computed_hash"];
    // Transactions 50 and 52 share the Jumbo hash within profile 1, and 51 has the Lidl hash but
    // belongs to profile 2. Staging the same file again then shows which of them count.
    f.exec(R"(INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id,
        amount, import_hash) VALUES (50, 1, 1, '2024-01-15', '2024-01-01', 'outflow', 101, 100, ')"
        + hash + R"(');
        INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
        import_hash) VALUES (51, 2, 1, '2024-01-17', '2024-01-01', 'outflow', 201, 300, ')"
        + std::string(before[2]["computed_hash"]) + R"(');
        INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
        import_hash) VALUES (52, 1, 1, '2024-01-15', '2024-01-01', 'outflow', 101, 100, ')"
        + hash + "')");
    auto after = rows(stage(file));
    // Two transactions carry the first lines' hash: both lines name the first entered, each line once.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0]["duplicate_of_id"], 50);
    // A duplicate keeps its suggested category but is not confirmed, so the mapping's suggestion
    // stays visible without the row being ready to commit.
    EXPECT_EQ(after[0]["is_confirmed"], false);
    EXPECT_EQ(after[0]["suggested_category_id"], 101);
    EXPECT_EQ(after[1]["duplicate_of_id"], 50);
    // Profile 2's transaction does not count for profile 1.
    EXPECT_TRUE(after[2]["duplicate_of_id"].is_null());
}

TEST_F(ImportStaging, FirstMatchingMappingDecidesAndInflowsBecomeRefunds)
{
    // 'Albert Heijn' is inserted before 'Albert' on purpose: the order of the patterns decides,
    // not the order of entry. The mapping without a pattern is there to show that it takes no row.
    f.exec(R"(
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Albert Heijn', 104);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Albert', 101);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, NULL, 102);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'spaar', 103);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'werkgever', 101);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (2, 'jumbo', 201);
    )");
    // The lines are, in order: a mapped outflow, the same shop paying money back, an inflow whose
    // mapping is for savings, a shop known only to profile 2, and an outflow whose amount cannot
    // be read.
    std::string file = ING_HEADER + "\n" + ing_line("20240115", "ALBERT HEIJN 1234", "Af", "1,00") + "\n"
        + ing_line("20240115", "Albert Heijn 1234", "Bij", "2,00") + "\n"
        + ing_line("20240115", "Spaarrekening", "Bij", "3,00") + "\n" + ing_line("20240115", "Jumbo", "Af", "4,00")
        + "\n" + ing_line("20240115", "Werkgever", "Af", "x") + "\n";
    auto staged = rows(stage(file));
    // "Albert" sorts before "Albert Heijn" and its key is contained.
    EXPECT_EQ(staged[0]["suggested_category_id"], 101);
    // Money out under an outflow category fits, so the row is confirmed without the user.
    EXPECT_EQ(staged[0]["is_confirmed"], true);
    // Money in from an expense counterparty: a proposed refund, left unconfirmed.
    EXPECT_EQ(staged[1]["suggested_flow_type"], "outflow");
    EXPECT_EQ(staged[1]["is_refund"], true);
    EXPECT_EQ(staged[1]["suggested_category_id"], 101);
    EXPECT_EQ(staged[1]["is_confirmed"], false);
    // An inflow mapped to savings gets nothing; another profile's mapping is not used.
    EXPECT_TRUE(staged[2]["suggested_category_id"].is_null());
    EXPECT_EQ(staged[2]["suggested_flow_type"], "inflow");
    EXPECT_TRUE(staged[3]["suggested_category_id"].is_null());
    // An unreadable amount is still staged, without hash, and confirmed when its category fits.
    EXPECT_TRUE(staged[4]["parsed_amount"].is_null());
    EXPECT_TRUE(staged[4]["computed_hash"].is_null());
    EXPECT_EQ(staged[4]["is_confirmed"], true);

    // With "Albert" archived the row gets no category, and "Albert Heijn" is not tried.
    f.exec("UPDATE categories SET deleted_at = datetime('now') WHERE id = 101");
    auto archived = rows(stage(file));
    EXPECT_TRUE(archived[0]["suggested_category_id"].is_null());
    EXPECT_EQ(archived[0]["is_confirmed"], false);
}

TEST_F(ImportStaging, OvPayRowsShareTheNameButKeepTheirHashes)
{
    // "NS OVpay Utrecht" has no hyphen and so does not contain 'ov-pay'. The suggestion can only
    // come from matching against the unified name OV-Pay.
    f.exec("INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'ov-pay', 101)");
    auto staged = rows(stage(ING_HEADER + "\n" + ing_line("20240115", "NS OVpay Utrecht", "Af", "2,00") + "\n"
        + ing_line("20240115", " ov-pay Amsterdam ", "Af", "2,00")));
    EXPECT_EQ(staged[0]["raw_counterparty"], "OV-Pay");
    EXPECT_EQ(staged[1]["raw_counterparty"], "OV-Pay");
    EXPECT_EQ(staged[0]["suggested_category_id"], 101);
    // The hash keeps the counterparty as the bank wrote it. If it used the unified name, both rows
    // of 2,00 on this day would have the same hash and look like one payment.
    EXPECT_EQ(staged[0]["computed_hash"], "2024-01-15-200-NS OVpay Utrecht-Pasvolgnr: 001");
    EXPECT_NE(staged[0]["computed_hash"], staged[1]["computed_hash"]);
}

// Reads one line of each layout and checks the fields that are derived rather than copied: the
// detected bank, the amount in cents without its sign, and the party and description that go into
// the row.
TEST_F(ImportStaging, RabobankAndAbnAmroLayoutsStage)
{
    std::string rabo_header
        = R"("IBAN/BBAN","Munt","BIC","Volgnr","Datum","Rentedatum","Bedrag","Saldo na trn","Tegenrekening IBAN/BBAN","Naam tegenpartij","Naam uiteindelijke partij","Naam initiërende partij","BIC tegenpartij","Code","Batch ID","Transactiereferentie","Machtigingskenmerk","Incassant ID","Betalingskenmerk","Omschrijving-1","Omschrijving-2","Omschrijving-3","Reden retour","Oorspr bedrag","Oorspr munt","Koers")";
    std::string rabo_line
        = R"("NL11RABO0123456789","EUR","RABONL2U","000000000000001234","2024-02-01","2024-02-01","-45,99","1.234,56","NL22INGB0001234567","Café de Zon","","","","bg","","","","","","Lunch","februari","","","","","")";
    // The amount -45,99 becomes 4599, and the two filled description columns are joined with a
    // space. The hash is made from that joined text, so a change to the joining would change the
    // hashes of Rabobank rows.
    auto rabo = json::parse(stage_answer(rabo_header + "\n" + rabo_line));
    EXPECT_EQ(rabo["value"]["detected_bank"], "rabobank");
    auto rabo_rows = rows(rabo["value"]["batch_id"]);
    EXPECT_EQ(rabo_rows[0]["parsed_amount"], 4599);
    EXPECT_EQ(rabo_rows[0]["raw_counterparty"], "Café de Zon");
    EXPECT_EQ(rabo_rows[0]["raw_description"], "Lunch februari");
    EXPECT_EQ(rabo_rows[0]["computed_hash"], "2024-02-01-4599-Café de Zon-Lunch februari");

    std::string abn_header = "rekeningnummer\tmuntsoort\ttransactiedatum\trentedatum\tbeginsaldo\teindsaldo\t"
                             "transactiebedrag\tomschrijving";
    // The last column packs several labelled fields, set apart by runs of spaces. The text before
    // the first run is the payment type; IBAN, Naam and Omschrijving give the account, the party
    // and the memo.
    std::string abn_row = "123456789\tEUR\t20240301\t1000,00\t950,00\t20240301\t-50,00\t"
                          "SEPA Overboeking                 IBAN: NL12ABNA0123456789        BIC: ABNANL2A   "
                          "Naam: Jansen   Omschrijving: Huur maart";
    auto abn = json::parse(stage_answer(abn_header + "\n" + abn_row));
    EXPECT_EQ(abn["value"]["detected_bank"], "abn_amro");
    auto abn_rows = rows(abn["value"]["batch_id"]);
    ASSERT_EQ(abn_rows.size(), 1u);
    EXPECT_EQ(abn_rows[0]["raw_counterparty"], "Jansen");
    EXPECT_EQ(abn_rows[0]["mutation_type"], "SEPA Overboeking");
    EXPECT_EQ(abn_rows[0]["counter_account"], "NL12ABNA0123456789");
    EXPECT_EQ(abn_rows[0]["memo"], "Huur maart");
    EXPECT_EQ(abn_rows[0]["parsed_amount"], 5000);
}

TEST_F(ImportStaging, AbnAmroRowsAreFiledByTheNamedPartyAndKeepTheirHash)
{
    // A salary transfer taught "SEPA Overboeking" when the payment type was taken for the party; a webshop is
    // filed under shopping.
    f.exec(R"(
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'SEPA Overboeking', 102);
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Kadoshop', 104);
    )");
    // This description labels its parts with slashes, unlike the card payment below, whose party
    // stands after a run of spaces and ends at a comma.
    std::string refund = "/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Kadoshop Online "
                         "B.V./REMI/Retour 12345/EREF/NOTPROVIDED";
    std::string card = "BEA, Betaalpas                   Albert Heijn 1403,PAS123         NR:AB12C3, 05.01.24/12:34 "
                       "     AMSTERDAM";
    // Fills one date into both date columns and keeps the balances fixed, so the rows differ only
    // in date, amount and description.
    auto line = [](const std::string& date, const std::string& amount, const std::string& description) {
        return "123456789\tEUR\t" + date + "\t1000,00\t950,00\t" + date + "\t" + amount + "\t" + description;
    };
    // The card payment was booked before, under the hash made from the description's first text.
    f.exec("INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount, "
           "import_hash) VALUES (7, 1, 1, '2024-01-05', '2024-01-01', 'outflow', 101, 1250, '2024-01-05-1250-BEA, "
           "Betaalpas-"
        + card + "')");
    // The lines are staged without a header. The refund comes first as row 0 and the card payment,
    // which is already in the ledger, as row 1.
    auto staged = rows(stage(line("20240110", "+34,95", refund) + "\n" + line("20240105", "-12,50", card)));
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_EQ(staged[0]["raw_counterparty"], "Kadoshop Online B.V.");
    // Money back from a shop is proposed as a refund of shopping for the user to look at, not confirmed as salary.
    EXPECT_EQ(staged[0]["suggested_category_id"], 104);
    EXPECT_EQ(staged[0]["is_refund"], true);
    EXPECT_EQ(staged[0]["is_confirmed"], false);
    // The part of the hash where a party would stand is the opening of the description, here its
    // first 60 characters, and not the name found in it. Using the name instead would stop earlier
    // bookings from being recognised.
    EXPECT_EQ(staged[0]["computed_hash"],
        "2024-01-10-3495-/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/-" + refund);
    EXPECT_EQ(staged[1]["raw_counterparty"], "Albert Heijn 1403");
    // The party now reads "Albert Heijn 1403" while the stored hash has "BEA, Betaalpas" in its
    // place. The match shows that better names do not cost old duplicates.
    EXPECT_EQ(staged[1]["duplicate_of_id"], 7);
}

TEST_F(ImportStaging, HeaderlessAbnAmroDownloadKeepsItsFirstTransaction)
{
    std::string first = "123456789\tEUR\t20240301\t1000,00\t950,00\t20240301\t-50,00\tBEA, Betaalpas   Jumbo 12,PAS001";
    std::string second = "123456789\tEUR\t20240302\t950,00\t940,00\t20240302\t-10,00\tGEA, Betaalpas   Geldautomaat";
    // With no header to go by, the bank must be recognised from the transaction lines themselves.
    auto answer = json::parse(stage_answer(first + "\r\n" + second + "\r\n"));
    ASSERT_TRUE(answer["ok"]) << answer;
    EXPECT_EQ(answer["value"]["detected_bank"], "abn_amro");
    auto staged = rows(answer["value"]["batch_id"]);
    ASSERT_EQ(staged.size(), 2u);
    // The first line's own date and amount show that it was not taken for a header and dropped.
    EXPECT_EQ(staged[0]["parsed_date"], "2024-03-01");
    EXPECT_EQ(staged[0]["parsed_amount"], 5000);
    // For card and cash machine lines the type is the code before the first comma, not the text
    // before the first run of spaces.
    EXPECT_EQ(staged[0]["mutation_type"], "BEA");
    EXPECT_EQ(staged[1]["mutation_type"], "GEA");
    // With its header line the same file stages exactly its transaction lines.
    std::string header = "rekeningnummer\tmuntsoort\ttransactiedatum\trentedatum\tbeginsaldo\teindsaldo\t"
                         "transactiebedrag\tomschrijving";
    // The two transactions keep their count whether or not a header stands above them: a header is
    // skipped, a first transaction is not.
    EXPECT_EQ(rows(stage(header + "\n" + first + "\n" + second)).size(), 2u);
}

TEST_F(ImportStaging, SpreadsheetSavedFileKeepsItsCents)
{
    // The fields are separated by semicolons and have no quotes, while commas occur in both the
    // amount 38,12 and the notes. Splitting at commas would tear both apart, which the checks on
    // cents and notes would show.
    std::string file = "Datum;Naam / Omschrijving;Rekening;Tegenrekening;Code;Af Bij;Bedrag (EUR);Mutatiesoort;"
                       "Mededelingen;Saldo na mutatie;Tag\n"
                       "20240115;Albert Heijn 1234;NL01INGB0001234567;;BA;Af;38,12;Betaalautomaat;Pas 001, 12:00;"
                       "1.000,00;\n";
    auto staged = rows(stage(file));
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0]["parsed_amount"], 3812);
    EXPECT_EQ(staged[0]["raw_description"], "Pas 001, 12:00");
    EXPECT_EQ(staged[0]["mutation_type"], "Betaalautomaat");
}

TEST_F(ImportStaging, StagedRowsOfUnknownBatchAreEmpty)
{
    // An unknown batch reads as an empty list and not as an error, unlike set_staged_rows, which
    // refuses it.
    EXPECT_EQ(f.call("get_staged_rows", R"({"batchId":"nope"})"), R"({"ok":true,"value":[]})");
    f.lose_session();
    EXPECT_EQ(f.call("get_staged_rows", R"({"batchId":"nope"})"), session_lost());
    // Even content that holds no rows gets the lost session answer, so the session is looked at
    // before the content is judged.
    EXPECT_EQ(f.call("parse_csv", R"({"personId":1,"csvContent":""})"), session_lost());
}

// The rows of a batch are read one after another into the same record: nothing of one row may stay in the next,
// whether the next holds a shorter text, none, or a different type of duplicate. The answer is byte for byte the
// whole-batch answer the review gets after a change.
TEST_F(ImportStaging, EachStagedRowIsReadAfreshWhateverTheRowBeforeHeld)
{
    // Written by SQL because a parsed file would not give these mixes of NULL, empty text and odd
    // bytes. Row 1 fills nearly every field, row 2 has NULL in most of them, and row 3 has empty
    // strings. Transaction 7 has no import hash and 8 has one, which decides duplicate_is_manual.
    f.exec(R"(
        INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
            import_hash) VALUES (7, 1, 1, '2024-01-02', '2024-01-01', 'outflow', 101, 100, NULL),
            (8, 1, 1, '2024-01-03', '2024-01-01', 'outflow', 101, 100, 'h-8');
        INSERT INTO import_batches (batch_id, person_id) VALUES ('b-1', 1);
        INSERT INTO import_staging (id, batch_id, raw_date, raw_amount, raw_description, raw_counterparty, parsed_date,
            parsed_amount, suggested_flow_type, suggested_category_id, computed_hash, duplicate_of_id,
            validation_error, is_confirmed, is_refund, counter_account, mutation_type, memo, source_line) VALUES
            (1, 'b-1', '20240102', '-1,00',
                'Een lange omschrijving met "aanhalingstekens" en \ en een tab' || char(9) || 'erin',
                'Bakkerij de Graaf Utrecht 1004', '2024-01-02', 100, 'outflow', 101, 'hash-een', 7, NULL, 1, 1,
                'NL20INGB0001234567', 'Betaalautomaat', 'Pasvolgnr: 001 02-01-2024 09:15 Transactie: 5A001', 2),
            (2, 'b-1', '20240103', '2', 'Kort', NULL, NULL, NULL, 'inflow', NULL, 'h2', 8, 'invalid_date', 0, 0,
                NULL, NULL, NULL, NULL),
            (3, 'b-1', '', '', CAST(X'4AE96E' AS TEXT), 'Caf' || char(233), '2024-01-04', 5, NULL, NULL, NULL,
                NULL, NULL, 0, 0, '', 'x', 'y', 4);
    )");
    std::string answer = f.call("get_staged_rows", R"({"batchId":"b-1"})");
    json staged = value(answer);
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(staged[0]["raw_description"], "Een lange omschrijving met \"aanhalingstekens\" en \\ en een tab\terin");
    EXPECT_EQ(staged[0]["duplicate_is_manual"], true);
    EXPECT_EQ(staged[0]["is_refund"], true);
    // Each field here was filled or true in row 1, apart from validation_error, so a value carried
    // over from that row would show.
    const std::pair<const char*, json> second[] = {
        { "raw_description", "Kort" },
        { "raw_counterparty", nullptr },
        { "parsed_date", nullptr },
        { "parsed_amount", nullptr },
        { "suggested_category_id", nullptr },
        { "duplicate_of_id", 8 },
        { "duplicate_is_manual", false },
        { "validation_error", "invalid_date" },
        { "is_confirmed", false },
        { "is_refund", false },
        { "counter_account", nullptr },
        { "memo", nullptr },
        { "source_line", nullptr },
    };
    for (const auto& [key, expected] : second) {
        SCOPED_TRACE(key);
        EXPECT_EQ(staged[1][key], expected);
    }
    // The bytes 4A E9 6E are no valid UTF-8, as E9 would need continuation bytes, so that byte is
    // answered as the replacement character. char(233) makes a proper é, which passes through
    // unchanged.
    EXPECT_EQ(staged[2]["raw_description"], "J\uFFFDn");
    EXPECT_EQ(staged[2]["raw_counterparty"], "Caf\u00E9");
    EXPECT_EQ(staged[2]["suggested_flow_type"], nullptr);
    EXPECT_EQ(staged[2]["validation_error"], nullptr);
    EXPECT_EQ(staged[2]["counter_account"], "");
    // An empty patch list changes nothing and answers the whole batch, so the two commands can be
    // compared as plain text.
    EXPECT_EQ(answer, f.call("set_staged_rows", R"({"batchId":"b-1","patches":[]})"));
}

// Starts each test from a staged batch of three rows. No mappings exist, so the rows begin without
// category and unconfirmed, and what a test finds set was set by the test itself.
class ImportReview : public ImportStaging {
protected:
    void SetUp() override
    {
        // The base must run first: it creates the categories that the tests patch and split with.
        ImportStaging::SetUp();
        // The first amount has a minus although the line already says Af. It is stored as -1250,
        // so the split rules are tested against an amount below zero.
        batch = stage(ING_HEADER + "\n" + ing_line("20240115", "Jumbo", "Af", "-12,50") + "\n"
            + ing_line("20240116", "Werkgever", "Bij", "100,00") + "\n" + ing_line("20240117", "Lidl", "Af", "3,00"));
        auto staged = rows(batch);
        for (const auto& row : staged)
            ids.push_back(row["id"]);
    }

    // Builds a patch with all five fields, as a missing one is refused. No category is sent as an
    // explicit null, which clears the row's category.
    static json p(
        std::int64_t id, const char* flow, std::optional<std::int64_t> category, bool confirmed, bool refund = false)
    {
        return json { { "id", id }, { "flow_type", flow },
            { "category_id", category ? json(*category) : json(nullptr) }, { "is_confirmed", confirmed },
            { "is_refund", refund } };
    }

    // Works on the batch made by SetUp unless another is named. The parts may be objects or arrays
    // of category, amount and note.
    std::string splits(std::int64_t row, const json& parts, const std::string& of = "")
    {
        return f.call("set_staged_splits",
            json { { "batchId", of.empty() ? batch : of }, { "stagingRowId", row }, { "splits", parts } }.dump());
    }

    std::string review_state()
    {
        // One text of the fields a patch can change, over the rows of all batches. Equal texts
        // before and after a refused call show that no part of it was written. IFNULL is needed
        // because a NULL category would make the row's whole entry NULL, and group_concat leaves
        // those out.
        return f.query<std::string>("SELECT group_concat(id || ':' || suggested_flow_type || ':' || "
                                    "IFNULL(suggested_category_id, '-') || ':' || is_confirmed || is_refund, ' ') FROM "
                                    "import_staging");
    }

    std::string batch;
    // In file order: 0 is Jumbo, an outflow of 1250 cents; 1 is Werkgever, an inflow of 10000; 2
    // is Lidl, an outflow of 300.
    std::vector<std::int64_t> ids;
};

TEST_F(ImportReview, PatchListsApplyWholeOrNotAtAll)
{
    auto answer
        = value(patch(batch, json::array({ p(ids[0], "outflow", 101, true), p(ids[2], "outflow", 104, true, true) })));
    // The answer has all three rows of the batch, not only the two that were patched.
    EXPECT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[0]["suggested_category_id"], 101);
    EXPECT_EQ(answer[2]["is_refund"], true);

    // A second batch of the same profile, so that a row which exists but sits in another batch can
    // be told from row 999, which does not exist.
    std::string other = stage(ING_HEADER + "\n" + ing_line("20240118", "Aldi", "Af", "1,00"));
    std::int64_t foreign = rows(other)[0]["id"];
    std::string before = review_state();
    struct Case {
        json patches;
        std::string message;
    };
    // Each list opens with a valid patch that would move row 0 from 101 to 104. Were patches
    // applied one by one until the first bad one, that move would remain and review_state() would
    // differ.
    const std::vector<Case> cases = {
        { json::array({ p(ids[0], "outflow", 104, true), p(ids[0], "outflow", 104, true) }),
            "Duplicate row id " + std::to_string(ids[0]) + " in one patch list" },
        { json::array(
              { p(ids[0], "outflow", 104, true), p(ids[1], "inflow", 102, true), p(foreign, "outflow", 101, true) }),
            "Staged row " + std::to_string(foreign) + " does not belong to batch " + batch },
        { json::array({ p(ids[0], "outflow", 104, true), p(ids[1], "Outflow", 102, true) }),
            "Staged row " + std::to_string(ids[1]) + ": invalid flow type 'Outflow'" },
        { json::array({ p(ids[0], "outflow", 104, true), p(ids[1], "inflow", 102, true, true) }),
            "Staged row " + std::to_string(ids[1]) + ": refund is only valid for outflow (got 'inflow')" },
        { json::array({ p(ids[0], "outflow", 104, true), p(999, "inflow", 102, true) }), "Staged row 999 not found" },
        { json::array({ p(ids[0], "outflow", 104, true), p(ids[1], "inflow", std::nullopt, true) }),
            "Staged row " + std::to_string(ids[1]) + " cannot be confirmed without a category" },
        { json::array({ p(ids[0], "outflow", 104, true), p(ids[1], "inflow", 101, false) }),
            "Category 101 (outflow) does not match the flow type (inflow)" },
        { json::array({ p(ids[0], "outflow", 104, true), p(ids[1], "outflow", 201, false) }),
            "Category 201 is not an active category in this profile" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(patch(batch, c.patches), refused("validation", c.message));
        EXPECT_EQ(review_state(), before);
    }
    // The batch is checked even when there is nothing to apply.
    EXPECT_EQ(patch("nope", json::array()), refused("validation", "Unknown import batch nope"));
    // An unconfirmed row may be left without a category.
    auto cleared = value(patch(batch, json::array({ p(ids[1], "inflow", std::nullopt, false) })));
    EXPECT_TRUE(cleared[1]["suggested_category_id"].is_null());
    EXPECT_EQ(value(patch(batch, json::array())).size(), 3u);
}

TEST_F(ImportReview, DuplicatesCannotBeEditedOrSplit)
{
    // Set by SQL so that the test needs no matching ledger entry. The three commands that write to
    // a staged row must each refuse it.
    f.exec("UPDATE import_staging SET duplicate_of_id = 1 WHERE id = " + std::to_string(ids[0]));
    std::string id = std::to_string(ids[0]);
    EXPECT_EQ(patch(batch, json::array({ p(ids[0], "outflow", 101, false) })),
        refused("validation", "Staged row " + id + " is a duplicate and cannot be edited"));
    // Even an empty list, which would only remove drafts, is refused for a duplicate.
    EXPECT_EQ(splits(ids[0], json::array()),
        refused("validation", "Staged row " + id + " is a duplicate and cannot be split"));
    // The combined command checks the row before its splits, so it answers with the wording for
    // editing.
    EXPECT_EQ(
        f.call("set_staged_row_and_splits",
            json { { "batchId", batch }, { "patch", p(ids[0], "outflow", 101, true) }, { "splits", json::array() } }
                .dump()),
        refused("validation", "Staged row " + id + " is a duplicate and cannot be edited"));
}

TEST_F(ImportReview, DraftSplitsFollowTheSplitRules)
{
    // Parsed amount -1250: parts must add up to 1250.
    auto stored = value(splits(
        ids[0], json::array({ { { "category_id", 101 }, { "amount", 1000 } }, json::array({ 104, 250, "rest" }) })));
    // The parts 1000 and 250 add up to the 1250 cents without their sign. One was sent as an
    // object without a note and the other as an array, and both are stored.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["category_id"], 101);
    EXPECT_EQ(stored[1]["note"], "rest");
    // Storing drafts also writes the first part's category to the row itself, which had none
    // before.
    EXPECT_EQ(
        f.query<std::int64_t>("SELECT suggested_category_id FROM import_staging WHERE id = " + std::to_string(ids[0])),
        101);
    // Answers the ids of the rows that have drafts, once per row, and not the drafts themselves.
    EXPECT_EQ(value(f.call("list_staged_split_rows", json { { "batchId", batch } }.dump())), json::array({ ids[0] }));
    EXPECT_EQ(value(f.call("get_staged_splits", json { { "stagingRowId", ids[0] } }.dump())).size(), 2u);

    // Wrong sum, a single part and a category of the wrong flow type are tried in turn against a
    // row that already has valid drafts.
    EXPECT_EQ(splits(ids[0], json::array({ json::array({ 101, 1000, nullptr }), json::array({ 104, 200, nullptr }) })),
        refused("validation", "Split amounts must sum to the transaction amount (1250 cents); got 1200 cents."));
    EXPECT_EQ(splits(ids[0], json::array({ json::array({ 101, 1250, nullptr }) })),
        refused("validation", "A split needs at least two parts."));
    EXPECT_EQ(splits(ids[0], json::array({ json::array({ 101, 1000, nullptr }), json::array({ 102, 250, nullptr }) })),
        refused("validation", "Split category 102 does not match the transaction's flow type (outflow)."));

    // The row's category is now the first draft's: a patch must name it.
    std::string id = std::to_string(ids[0]);
    // Naming the category the row already has is accepted, so other fields such as is_confirmed
    // can still be changed while a split exists.
    EXPECT_EQ(value(patch(batch, json::array({ p(ids[0], "outflow", 101, false) })))[0]["is_confirmed"], false);
    for (auto category : { std::optional<std::int64_t>(104), std::optional<std::int64_t>() }) {
        EXPECT_EQ(patch(batch, json::array({ p(ids[0], "outflow", category, false) })),
            refused("validation",
                "Staged row " + id + " has a split — its category is the first split and can't be changed here"));
    }
    // 101 is the first split, so the split rule is met here; the patch fails because the category
    // no longer fits the new flow type.
    EXPECT_EQ(patch(batch, json::array({ p(ids[0], "inflow", 101, false) })),
        refused("validation", "Category 101 (outflow) does not match the flow type (inflow)"));

    // An empty list removes the drafts and keeps the category.
    EXPECT_EQ(splits(ids[0], json::array()), R"({"ok":true,"value":[]})");
    EXPECT_EQ(f.query<std::int64_t>("SELECT suggested_category_id FROM import_staging WHERE id = " + id), 101);
    EXPECT_EQ(f.call("get_staged_splits", R"({"stagingRowId":12345})"), R"({"ok":true,"value":[]})");
    EXPECT_EQ(f.call("list_staged_split_rows", R"({"batchId":"nope"})"), R"({"ok":true,"value":[]})");

    f.exec("UPDATE import_staging SET parsed_amount = NULL WHERE id = " + std::to_string(ids[2]));
    EXPECT_EQ(splits(ids[2], json::array({ json::array({ 101, 1, nullptr }), json::array({ 104, 1, nullptr }) })),
        refused("validation", "Staged row " + std::to_string(ids[2]) + " has no amount"));
    // The amount is still NULL from the step above, yet the answer now names the flow type: that
    // is checked before the amount.
    f.exec("UPDATE import_staging SET suggested_flow_type = NULL WHERE id = " + std::to_string(ids[2]));
    EXPECT_EQ(splits(ids[2], json::array({ json::array({ 101, 1, nullptr }), json::array({ 104, 1, nullptr }) })),
        refused("validation", "Staged row " + std::to_string(ids[2]) + " has no flow type"));
}

// Changing the flow type of a row and its split in separate calls would need a moment where one
// does not fit the other. The combined command judges both together, so an inflow can become a
// split outflow at once.
TEST_F(ImportReview, RowAndSplitsChangeTogether)
{
    auto call = [&](const json& row_patch, const json& parts) {
        return f.call("set_staged_row_and_splits",
            json { { "batchId", batch }, { "patch", row_patch }, { "splits", parts } }.dump());
    };
    std::string id = std::to_string(ids[1]);
    // The inflow of 100,00 becomes an outflow split over two categories in one write.
    auto answer = value(call(p(ids[1], "outflow", 104, true),
        json::array({ json::array({ 104, 6000, nullptr }), json::array({ 101, 4000, "deel" }) })));
    // The answer carries the whole batch and the drafts of the changed row, so a caller needs no
    // second read.
    EXPECT_EQ(answer["rows"].size(), 3u);
    EXPECT_EQ(answer["rows"][1]["suggested_flow_type"], "outflow");
    EXPECT_EQ(answer["rows"][1]["is_confirmed"], true);
    ASSERT_EQ(answer["splits"].size(), 2u);
    EXPECT_EQ(answer["splits"][1]["note"], "deel");

    // The patch names 101 but the first part is 104. The row's category has to equal that of its
    // first split, whichever side is changed.
    EXPECT_EQ(call(p(ids[1], "outflow", 101, true),
                  json::array({ json::array({ 104, 6000, nullptr }), json::array({ 101, 4000, nullptr }) })),
        refused("validation", "Staged row " + id + ": parent category must be the first split"));
    EXPECT_EQ(call(p(ids[1], "inflow", 102, true, true), json::array()),
        refused("validation", "Staged row " + id + ": refund is only valid for outflow"));
    EXPECT_EQ(call(p(ids[1], "inflow", std::nullopt, true), json::array()),
        refused("validation", "Staged row " + id + " cannot be confirmed without a category"));
    // The three refused calls left both drafts of the first one in place, although two of them
    // sent an empty list that would have removed them.
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM import_staging_splits"), 2);
    // Back to an inflow without drafts.
    auto back = value(call(p(ids[1], "inflow", 102, true), json::array()));
    EXPECT_EQ(back["splits"], json::array());
    EXPECT_EQ(back["rows"][1]["suggested_category_id"], 102);
}

TEST_F(ImportReview, StartYearCheckCountsRowsACommitWouldTake)
{
    // Rows 0 and 1 are confirmed and lie before 2024, which gives the count of 2 and 2022 as the
    // earliest year. Row 2 is older still, but it is unconfirmed and so counts for neither.
    f.exec("UPDATE persons SET planning_start_year = 2024 WHERE id = 1");
    f.exec(
        "UPDATE import_staging SET parsed_date = '2023-12-31', is_confirmed = 1 WHERE id = " + std::to_string(ids[0]));
    f.exec(
        "UPDATE import_staging SET parsed_date = '2022-06-01', is_confirmed = 1 WHERE id = " + std::to_string(ids[1]));
    f.exec(
        "UPDATE import_staging SET parsed_date = '2019-05-05', is_confirmed = 0 WHERE id = " + std::to_string(ids[2]));
    std::string dup = stage(ING_HEADER + "\n" + ing_line("20200101", "x", "Af", "1,00"));
    // Passes profile 2 although the batch belongs to profile 1. The answers follow the start year
    // set on profile 1, so the batch's own profile decides.
    auto check = [&](const std::string& of) {
        return f.call("check_import_start_year", json { { "batchId", of }, { "personId", 2 } }.dump());
    };
    EXPECT_EQ(check(batch), R"({"ok":true,"value":{"count":2,"earliest_year":2022,"start_year":2024}})");
    // Confirmed and from 2020, the row would count if it were not also a duplicate, which a commit
    // leaves out.
    f.exec("UPDATE import_staging SET is_confirmed = 1, duplicate_of_id = 1 WHERE batch_id = '" + dup + "'");
    EXPECT_EQ(check(dup), R"({"ok":true,"value":null})");
    // The earliest confirmed row is from June 2022. A row within the start year itself is not
    // before it, so nothing is reported.
    f.exec("UPDATE persons SET planning_start_year = 2022 WHERE id = 1");
    EXPECT_EQ(check(batch), R"({"ok":true,"value":null})");
    // A profile without a start year has nothing to compare with, which gives null and not an
    // error.
    f.exec("UPDATE persons SET planning_start_year = NULL WHERE id = 1");
    EXPECT_EQ(check(batch), R"({"ok":true,"value":null})");
    EXPECT_EQ(check("nope"), refused("validation", "Unknown import batch nope"));
}

TEST_F(ImportReview, DiscardRemovesTheBatchAndRefusesCommittedOnes)
{
    // The first ten characters are enough to see that the drafts were accepted. They must exist,
    // or the later count of zero drafts would prove nothing.
    ASSERT_EQ(splits(ids[0], json::array({ json::array({ 101, 1000, nullptr }), json::array({ 104, 250, nullptr }) }))
                  .substr(0, 10),
        R"({"ok":true)");
    std::string discard = json { { "batchId", batch } }.dump();
    EXPECT_EQ(f.call("discard_import", discard), R"({"ok":true,"value":null})");
    // Discarding again answers the same, so a repeated call does no harm once the batch is gone.
    EXPECT_EQ(f.call("discard_import", discard), R"({"ok":true,"value":null})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging"), 0);
    // The drafts hang on the staged rows and have to go with them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_staging_splits"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_EQ(patch(batch, json::array()), refused("validation", "Unknown import batch " + batch));

    // Entered by SQL as already committed, without staged rows, to check that its status alone
    // stops the discard.
    f.exec("INSERT INTO import_batches (batch_id, person_id, status) VALUES ('done', 1, 'committed')");
    EXPECT_EQ(f.call("discard_import", R"({"batchId":"done"})"),
        refused("conflict", "Import batch done is already committed and cannot be discarded"));
    // To the review commands a committed batch is as unknown as one that never existed, so its
    // rows can no longer be patched.
    EXPECT_EQ(patch("done", json::array()), refused("validation", "Unknown import batch done"));
}

TEST_F(ImportReview, HistoryListsCommittedBatchesPerProfile)
{
    // Account 2 is archived, yet the history must still show its name and bank. The oldest batch
    // has no profile, commit time or account and is tied to profile 1 only through its participant
    // row.
    f.exec(R"(
        INSERT INTO accounts (id, person_id, name, bank_name, account_type, deleted_at)
            VALUES (2, 1, 'Gezamenlijk', 'ABN AMRO', 'current', datetime('now'));
        INSERT INTO import_batches (batch_id, person_id, status, committed_at, committed_account_id)
            VALUES ('b-old', 1, 'committed', '2024-01-01 10:00:00', 1),
                   ('b-new', 1, 'committed', '2024-06-01 10:00:00', 2),
                   ('b-legacy', NULL, 'committed', NULL, NULL);
        INSERT INTO import_batch_participants (batch_id, person_id, imported_count)
            VALUES ('b-old', 1, 1), ('b-new', 1, 2), ('b-new', 2, 10), ('b-legacy', 1, 4);
    )");
    for (int i = 0; i < 10; ++i)
        f.exec(R"(INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount,
            import_batch_id) VALUES (2, 2, '2024-06-01', '2024-06-01', 'outflow', 201, 100, 'b-new'))");
    // Which three are deleted does not matter, only that 7 of 10 remain. The imported count stays
    // 10, as it is stored with the participant, while the remaining count follows the transactions
    // still there.
    f.exec("DELETE FROM transactions WHERE id IN (SELECT id FROM transactions WHERE person_id = 2 LIMIT 3)");
    EXPECT_EQ(f.call("list_import_batches", R"({"personId":2})"),
        R"({"ok":true,"value":[{"batch_id":"b-new","committed_at":"2024-06-01 10:00:00","committed_account_id":2,"account_name":"Gezamenlijk","bank_name":"ABN AMRO","imported_count":10,"remaining_count":7,"is_estimated":false}]})");
    auto mine = value(f.call("list_import_batches", R"({"personId":1})"));
    // The batch staged in SetUp belongs to this profile too, but is not committed and so not among
    // the three.
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0]["batch_id"], "b-new");
    // The ten transactions of this batch were entered for profile 2, so none of them counts for
    // profile 1.
    EXPECT_EQ(mine[0]["remaining_count"], 0);
    EXPECT_EQ(mine[1]["batch_id"], "b-old");
    // Newest commit first; the batch without a commit time comes last.
    EXPECT_EQ(mine[2]["batch_id"], "b-legacy");
    EXPECT_EQ(mine[2]["is_estimated"], true);
    EXPECT_TRUE(mine[2]["account_name"].is_null());
    // A batch still staging is never listed.
    EXPECT_EQ(value(f.call("list_import_batches", R"({"personId":3})")), json::array());
}

// A patch that cannot be read as a record is refused before the command starts, so the valid patch
// sent in front of it has no effect either.
TEST_F(ImportReview, PatchRecordsAreReadWholeBeforeAnythingRuns)
{
    std::string before = review_state();
    // Errors in the arguments have a shape of their own: the error is a plain text here, not an
    // object with a kind as for refused().
    auto refused_text = [](const std::string& reason) {
        return R"({"ok":false,"error":"invalid args `patches` for command `set_staged_rows`: )" + reason + "\"}";
    };
    EXPECT_EQ(patch(batch,
                  json::array({ p(ids[0], "outflow", 101, true),
                      json { { "id", ids[1] }, { "flow_type", "inflow" }, { "is_confirmed", true } } })),
        refused_text("missing field `is_refund`"));
    EXPECT_EQ(patch(batch, json::array({ json::array({ ids[0], "outflow", 101, true }) })),
        refused_text("invalid length 4, expected struct StagedRowPatch with 5 elements"));
    EXPECT_EQ(review_state(), before);
    // The array gives id, flow type, category, confirmed and refund, the same order in which p()
    // takes them.
    auto positional = value(patch(batch, json::array({ json::array({ ids[0], "outflow", 104, true, false }) })));
    EXPECT_EQ(positional[0]["suggested_category_id"], 104);
}

const std::string NOT_DROPPED = "This file was not dropped onto the app window and cannot be read";

// The UTF-16 code units of a UTF-8 text of the Basic Multilingual Plane.
std::u16string utf16_units(const std::string& text)
{
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
        auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length: below 0x80 one byte, below 0xE0 two, otherwise three.
        // The text must be valid UTF-8 without four-byte sequences, as those would need two units.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
        char16_t unit = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
        // Each following byte adds its low six bits. For é, C3 A9, the lead leaves 0x03, and (0x03
        // << 6) | 0x29 gives 0xE9.
        for (std::size_t next = 1; next < length; ++next)
            unit = static_cast<char16_t>((unit << 6) | (static_cast<unsigned char>(text[at + next]) & 0x3F));
        units += unit;
        at += length;
    }
    return units;
}

// Tests the command that hands a file's text to the page. Files are written to a temporary
// directory, and the fixture's record of dropped files is set directly in place of a real drop.
class ReadFileText : public ::testing::Test {
protected:
    // The page reads only a file dropped onto the window: the file is dropped first.
    std::string read(const std::string& path)
    {
        // Replaces the earlier set, so after each read() only this one path is admitted.
        f.dropped.replace({ std::filesystem::path(path) });
        return read_without_drop(path);
    }
    std::string read_without_drop(const std::string& path)
    {
        return f.call("read_file_text", json { { "path", path } }.dump());
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::path path = dir / name;
        // Binary mode keeps the bytes as given. The stream is a temporary, so it is closed at the
        // end of the statement and the file is complete before it is read.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    TempDir dir;
    DispatchFixture f;
};

TEST_F(ReadFileText, RefusesInTheGivenOrder)
{
    // None of these files exists, so none is on record as dropped; that they are refused for their
    // extension shows that this check comes first. Only the last extension counts, and a name such
    // as ".csv" has none.
    for (const char* name : { "a.csv.bak", ".csv", "noextension", "x.pdf", "trailing." }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read((dir.path() / name).string()), refused("validation", "Only .csv or .txt files can be read"));
    }
    // A file that is not there was never dropped (a drop records only files it finds); below the command it is
    // named as missing.
    std::string missing = (dir.path() / "missing.csv").string();
    EXPECT_EQ(read(missing), refused("validation", NOT_DROPPED));
    // Calls the reader below the command, as the drop check would stop a missing file before it is
    // opened.
    EXPECT_EQ(bank_file::read_bank_file_text(missing).error().message(),
        "Failed to read file '" + missing + "': No such file or directory");
    // A folder with a permitted extension, so it gets past the name check and must be caught by
    // its type.
    std::filesystem::create_directory(dir.path() / "x.csv");
    std::string folder = (dir.path() / "x.csv").string();
    EXPECT_EQ(read(folder), refused("validation", "Not a regular file: '" + folder + "'"));
    // A pipe is refused before it is opened: opening it to read would wait for a writer for ever.
    std::string pipe = (dir.path() / "pipe.csv").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(read(pipe), refused("validation", "Not a regular file: '" + pipe + "'"));

    std::string big = write("big.csv", "");
    // Sets the length without writing the bytes: 64 * 1024 * 1024 + 1 = 67108865, one above the
    // limit named in the message.
    std::filesystem::resize_file(big, 64ull * 1024 * 1024 + 1);
    EXPECT_EQ(read(big),
        refused("validation", "File '" + big + "' is too large to import (67108865 bytes; max 67108864 bytes)"));
    // Exactly 64 MiB is read (checked below the dispatcher: the answer of that many NUL bytes is huge).
    std::filesystem::resize_file(big, 64ull * 1024 * 1024);
    auto exact = bank_file::read_bank_file_text(big);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 64ull * 1024 * 1024);
}

TEST_F(ReadFileText, AcceptsTheBanksExtensionsInAnyCase)
{
    for (const char* name : { "DATA.CSV", "notes.Txt", "TXT240301.TAB", "x.tab" }) {
        SCOPED_TRACE(name);
        // The answer is JSON text, so the line end is a backslash and an n in it, which the raw
        // string literal holds as two characters.
        EXPECT_EQ(read(write(name, "a;b\n")), R"({"ok":true,"value":"a;b\n"})");
    }
    // It still answers after the session is lost: it never touches the database.
    f.lose_session();
    EXPECT_EQ(read(write("after.csv", "x")), R"({"ok":true,"value":"x"})");
}

// The page reads a bank file only when the user dropped it onto the window; reading leaves it admitted, so a read
// that failed can be tried again, until the next drop replaces the set.
TEST_F(ReadFileText, ReadsOnlyFilesOfTheLatestDrop)
{
    std::string statement = write("afschrift.csv", "a;b\n");
    std::string other = write("other.txt", "private");
    // The file exists and its extension is permitted, so nothing but the missing drop can be the
    // reason.
    EXPECT_EQ(read_without_drop(statement), refused("validation", NOT_DROPPED));

    f.dropped.replace({ std::filesystem::path(statement) });
    EXPECT_EQ(read_without_drop(statement), R"({"ok":true,"value":"a;b\n"})");
    EXPECT_EQ(read_without_drop(statement), R"({"ok":true,"value":"a;b\n"})");
    // Another way of writing the dropped file's path names the same file.
    EXPECT_EQ(read_without_drop((dir.path() / "." / "afschrift.csv").string()), R"({"ok":true,"value":"a;b\n"})");
    EXPECT_EQ(read_without_drop(other), refused("validation", NOT_DROPPED));
    // The document drop guard still admits the path once: reading did not use it up.
    EXPECT_TRUE(f.dropped.consume(statement));

    // The new drop holds only the other file, so the statement that was readable a moment ago is
    // refused while its neighbour is now read.
    f.dropped.replace({ std::filesystem::path(other) });
    EXPECT_EQ(read_without_drop(statement), refused("validation", NOT_DROPPED));
    EXPECT_EQ(read_without_drop(other), R"({"ok":true,"value":"private"})");
}

// A dropped file goes through both commands, as on the import screen: read, then staged.
TEST_F(ReadFileText, OddEncodingsAndLineEndsStageAsTheUtf8File)
{
    std::string header = ING_HEADER;
    std::string first = ing_line("20240115", "Caf\xC3\xA9 Noord", "Af", "4,50");
    std::string second = ing_line("20240116", "Caf\xC3\xA9 Zuid", "Af", "3,20");
    // Writes the byte-order mark and then each unit with its low or high byte first. The braces
    // make a two-character string of both bytes; for plain letters one of them is zero and has to
    // stay in.
    auto utf16 = [&](bool little_endian) {
        std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
        auto decoded = utf16_units(header + "\r\n" + first + "\r\n" + second + "\r\n");
        for (char16_t unit : decoded) {
            char low = static_cast<char>(unit & 0xFF);
            char high = static_cast<char>(unit >> 8);
            bytes += little_endian ? std::string { low, high } : std::string { high, low };
        }
        return bytes;
    };
    // Here é is the single byte E9 of Windows-1252. The mixed case puts this line after one in
    // UTF-8, so the encoding cannot be settled once for the whole file.
    std::string cp1252_second = ing_line("20240116", "Caf\xE9 Zuid", "Af", "3,20");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "utf-16le", utf16(true) },
        { "utf-16be", utf16(false) },
        { "cr only", header + "\r" + first + "\r" + second + "\r" },
        { "mixed encodings", header + "\n" + first + "\n" + cp1252_second + "\n" },
    };
    // Every variant is written to the same name and passed through read and parse_csv. Row id and
    // batch id differ with each staging and are removed, so the rest, including source line and
    // hash, must be equal.
    auto staged_rows = [&](const std::string& file) {
        auto text = json::parse(read(write("bank.csv", file)));
        EXPECT_TRUE(text["ok"]) << text;
        auto staged
            = json::parse(f.call("parse_csv", json { { "personId", 1 }, { "csvContent", text["value"] } }.dump()));
        EXPECT_TRUE(staged["ok"]) << staged;
        json rows = answer_value(f.call("get_staged_rows", json { { "batchId", staged["value"]["batch_id"] } }.dump()));
        for (json& row : rows) {
            row.erase("id");
            row.erase("batch_id");
        }
        return rows;
    };
    // The plain UTF-8 file with LF line ends sets the standard for the others. Its size and a name
    // are checked first, since two empty results would also be equal.
    json expected = staged_rows(header + "\n" + first + "\n" + second + "\n");
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[1]["raw_counterparty"], "Caf\xC3\xA9 Zuid");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(staged_rows(c.bytes), expected);
    }
}

TEST_F(ReadFileText, FilesThatAreNoBankExportAreRefusedAndLeaveNothing)
{
    // A megabyte of noise, the same every run.
    std::string noise(1024 * 1024, '\0');
    // The shifts and XORs below turn each value into the next, and zero would only give zero
    // again, so the start must not be 0.
    std::uint32_t state = 2463534242u;
    for (char& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    // Control characters in most of its lines: a stray one is made a space, but this is not text.
    std::string with_nul = ING_HEADER + "\n" + ing_line("20240115", std::string("Jumbo\0\0", 7), "Af", "1,00") + "\n"
        + ing_line("20240116", std::string("Lidl\0", 5), "Af", "2,00") + "\n";
    // UTF-16 without its byte-order mark cannot be told from other bytes: it is refused too, not staged.
    std::string utf16_unmarked = std::string("D\0a\0t\0u\0m\0\n\0", 12);
    for (const std::string& bytes : { noise, with_nul, utf16_unmarked }) {
        auto text = json::parse(read(write("noise.csv", bytes)));
        // Reading succeeds for all three: the reader turns bytes into text and leaves it to
        // parse_csv to say that this is no bank file.
        ASSERT_TRUE(text["ok"]);
        auto answer
            = json::parse(f.call("parse_csv", json { { "personId", 1 }, { "csvContent", text["value"] } }.dump()));
        EXPECT_EQ(answer["error"]["code"], "not_a_bank_file") << answer;
        EXPECT_EQ(answer["error"]["kind"], "validation");
    }
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM import_staging"), 0);
}

TEST_F(ReadFileText, Windows1252TextArrivesAsUtf8)
{
    // A Rabobank download in its own code page: "Café" and the euro sign as single bytes.
    EXPECT_EQ(read(write("rabo.csv", "Caf\xE9;\x80 5\n")), "{\"ok\":true,\"value\":\"Caf\xC3\xA9;\xE2\x82\xAC 5\\n\"}");
    // UTF-8 with a byte-order mark stays as it is, and the file still detects as Rabobank when staged.
    std::string bom = "\xEF\xBB\xBF\"IBAN/BBAN\",\"Naam tegenpartij\"\n";
    auto text = json::parse(read(write("bom.csv", bom)))["value"].get<std::string>();
    // The mark is kept in the text handed to the page, so parse_csv has to cope with it in front
    // of the header.
    EXPECT_EQ(text, bom);
    // The values stand where the full Rabobank layout has them, with the date fifth, the amount
    // seventh and the name tenth, although the short header names only two columns.
    std::string line(",\"\",\"\",\"\",\"2024-02-01\",\"\",\"-1,00\",\"\",\"\",\"Caf\xC3\xA9\"");
    auto staged = json::parse(f.call("parse_csv", json { { "personId", 1 }, { "csvContent", text + line } }.dump()));
    EXPECT_EQ(staged["value"]["detected_bank"], "rabobank");
}

}
