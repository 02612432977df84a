/*
 * Stages bank files built from constants and small line builders, then compares the staged rows
 * field by field with what the text should yield. Most tests are tables: each case adds a line or
 * a whole file, and the rows come back in file order, so row and case share an index. The expected
 * import hashes are written out in full, because a changed hash would no longer equal that of a
 * row imported earlier. The last two tests follow control characters from the file, through
 * cleaning or refusal at staging, to the columns of a committed transaction.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/bank_file.hpp"
#include "support/dispatch.hpp"

// Bank downloads as they come from the banks' sites, staged through the dispatcher: the banks' other languages,
// the forms of their descriptions, and texts with a stray unreadable character.
namespace {

using nlohmann::json;

// Both Rabobank headers name 26 columns in the same order, which is what lets one set of data rows
// stand under either of them.
const std::string RABOBANK_HEADER_NL
    = R"("IBAN/BBAN","Munt","BIC","Volgnr","Datum","Rentedatum","Bedrag","Saldo na trn","Tegenrekening IBAN/BBAN","Naam tegenpartij","Naam uiteindelijke partij","Naam initiërende partij","BIC tegenpartij","Code","Batch ID","Transactiereferentie","Machtigingskenmerk","Incassant ID","Betalingskenmerk","Omschrijving-1","Omschrijving-2","Omschrijving-3","Reden retour","Oorspr bedrag","Oorspr munt","Koers")";
const std::string RABOBANK_HEADER_EN
    = R"("IBAN/BBAN","Ccy","BIC","Seq No","Date","Value Date","Amount","Bal After Bkng","Counterpty IBAN/BBAN","Name Counterpty","Name Ultimate Pty","Name Initiating Pty","Counterpty BIC","Code","Batch ID","Transaction Reference","Mandate Reference","Collector ID","Payment Reference","Description-1","Description-2","Description-3","Reasoncode","Instr Amt","Instr Ccy","Rate")";

// Three Rabobank rows: an arrival, a card payment and a direct debit.
const std::vector<std::string> RABOBANK_ROWS = {
    R"("NL11RABO0123456789","EUR","RABONL2U","000000000000000101","2024-03-01","2024-03-01","+442,98","1.442,98","NL22INGB0001234567","Werkgever B.V.","","","INGBNL2A","cb","","","","","","Salaris","maart","","","","","")",
    R"("NL11RABO0123456789","EUR","RABONL2U","000000000000000102","2024-03-02","2024-03-02","-45,99","1.396,99","","Café de Zon","","","","bc","","","","","","Lunch","","","","","","")",
    R"("NL11RABO0123456789","EUR","RABONL2U","000000000000000103","2024-03-04","2024-03-04","-1.210,00","186,99","NL33ABNA0417164300","Woonstichting Vechtzicht","","","ABNANL2A","ei","","","M-123","NL55ZZZ335580170000","","Huur maart","","","","","","")",
};

// The line end goes before each line, not after it, so the result has no final line end. A test
// that wants one adds it itself.
std::string joined(const std::string& header, const std::vector<std::string>& lines, const std::string& end)
{
    std::string content = header;
    for (const std::string& line : lines)
        content += end + line;
    return content;
}

const std::string ABN_AMRO_HEADER
    = "Rekeningnummer\tMuntsoort\tTransactiedatum\tBeginsaldo\tEindsaldo\tRentedatum\tTransactiebedrag\tOmschrijving";

// Separates eight fields with tabs, in the order of the header above. The one date serves as both
// transaction and interest date, and the balances are fixed, so they do not add up with the
// amount. The description is inserted as it is and must not hold a tab or a line end.
std::string abn_amro_line(const std::string& date, const std::string& amount, const std::string& description)
{
    return "123456789\tEUR\t" + date + "\t1.000,00\t950,00\t" + date + "\t" + amount + "\t" + description;
}

// A description in ABN AMRO's fixed-width form: the payment type in a column of 33 characters, the shop and the
// card's number and moment in columns of 32 and 33, the place last.
std::string columns(const std::vector<std::string>& texts)
{
    // Pads each text but the last up to its column's width: "BEA, Betaalpas" has 14 characters and
    // gets 19 spaces to reach 33. A text that fills or exceeds its column is neither cut nor
    // padded, so it would run straight into the next one.
    const std::size_t widths[] = { 33, 32, 33 };
    std::string out;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        out += texts[index];
        if (index + 1 < texts.size() && index < 3 && texts[index].size() < widths[index])
            out += std::string(widths[index] - texts[index].size(), ' ');
    }
    return out;
}

const std::string ING_HEADER_NL
    = R"x("Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag")x";

// Follows the eleven quoted, semicolon-separated columns of the header above; each row is an
// outflow (Af). The note "Pasvolgnr: 001" is the same in each row, and the tests below expect it
// back as the raw description.
std::string ing_line(const std::string& date, const std::string& name, const std::string& amount)
{
    return "\"" + date + "\";\"" + name + "\";\"NL01INGB0001234567\";\"NL02RABO0009876543\";\"BA\";\"Af\";\"" + amount
        + "\";\"Betaalautomaat\";\"Pasvolgnr: 001\";\"1.000,00\";\"\"";
}

// Seeds one current account and no categories or mappings. A test that wants to commit a row has
// to add its own, as the last one does.
class BankTexts : public ::testing::Test, public StagingDispatch {
protected:
    void SetUp() override
    {
        f.exec(R"(
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1);
        )");
    }

    // The staged rows without the ids that differ between two stagings of the same lines.
    json rows_as_read(const json& staged)
    {
        // What remains after the ids are erased can be compared as whole JSON values, so a
        // difference in a field no test names separately still shows up.
        json list = rows(staged["batch_id"]);
        for (json& row : list) {
            row.erase("id");
            row.erase("batch_id");
        }
        return list;
    }
};

TEST_F(BankTexts, RabobankEnglishDownloadIsReadAsTheDutchOne)
{
    // The Dutch reading is the yardstick for the English files, so its own values are checked
    // first; otherwise two equally wrong readings would pass as equal.
    json dutch = rows_as_read(stage(joined(RABOBANK_HEADER_NL, RABOBANK_ROWS, "\n")));
    ASSERT_EQ(dutch.size(), 3u);
    EXPECT_EQ(dutch[0]["parsed_date"], "2024-03-01");
    EXPECT_EQ(dutch[0]["parsed_amount"], 44298);
    EXPECT_EQ(dutch[0]["suggested_flow_type"], "inflow");
    EXPECT_EQ(dutch[1]["suggested_flow_type"], "outflow");
    // "-1.210,00" loses its thousands dot and its sign and becomes 121000 cents. The minus
    // survives as the outflow in the next check.
    EXPECT_EQ(dutch[2]["parsed_amount"], 121000);
    EXPECT_EQ(dutch[2]["suggested_flow_type"], "outflow");
    EXPECT_EQ(dutch[2]["counter_account"], "NL33ABNA0417164300");

    struct Case {
        const char* name;
        std::string content;
    };
    // The variants change nothing but line ends. A carriage return left in a field, or an extra
    // row made from a closing empty line, would break the comparison with the Dutch rows.
    const Case cases[] = {
        { "lf", joined(RABOBANK_HEADER_EN, RABOBANK_ROWS, "\n") },
        { "crlf", joined(RABOBANK_HEADER_EN, RABOBANK_ROWS, "\r\n") },
        { "final empty line", joined(RABOBANK_HEADER_EN, RABOBANK_ROWS, "\n") + "\n" },
        { "crlf and final empty line", joined(RABOBANK_HEADER_EN, RABOBANK_ROWS, "\r\n") + "\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto staged = stage(c.content);
        EXPECT_EQ(staged["detected_bank"], "rabobank");
        EXPECT_EQ(rows_as_read(staged), dutch);
    }
}

TEST_F(BankTexts, AbnAmroCardPaymentsNameTheirShopOnlineAsInAShop)
{
    struct Case {
        const char* name;
        std::string description;
        const char* party;
        const char* mutation_type;
        // The text of the description that the import hash has always been made from.
        std::string hashed_party;
    };
    // The expected party is the shop column without its padding and without ",PAS123". The hashed
    // text follows another rule and must stay as it is: with an NR number it is just the payment
    // type, without one it is everything up to the date in front of the slash, padding included.
    const Case cases[] = {
        { "shop, card, with NR",
            columns({ "BEA, Betaalpas", "Albert Heijn 1403,PAS123", "NR:AB12C3, 05.01.24/12:34", "AMSTERDAM" }),
            "Albert Heijn 1403", "BEA", "BEA, Betaalpas" },
        { "shop, card, without NR", columns({ "BEA, Betaalpas", "Jumbo Utrecht,PAS123", "05.01.24/12:34", "UTRECHT" }),
            "Jumbo Utrecht", "BEA", columns({ "BEA, Betaalpas", "Jumbo Utrecht,PAS123", "05.01.24" }) },
        { "shop, phone, with Land",
            columns({ "BEA, Apple Pay", "Boulangerie Paul,PAS123", "NR:GH78J9, 12.05.24/09:15", "PARIS, Land: FRA" }),
            "Boulangerie Paul", "BEA", "BEA, Apple Pay" },
        { "online, phone, without NR", columns({ "eCom, Apple Pay", "Gorillas", "25.04.22/17.48", "Amsterdam" }),
            "Gorillas", "eCom", columns({ "eCom, Apple Pay", "Gorillas", "25.04.22" }) },
        { "online, card, with NR", columns({ "eCom, Betaalpas", "Bol.com", "NR:KL90M1, 03.06.24/21:02", "UTRECHT" }),
            "Bol.com", "eCom", "eCom, Betaalpas" },
        { "online, phone, with Land",
            columns({ "eCom, Apple Pay", "Amazon EU S.a.r.l.", "14.08.24/11.20", "Luxembourg, Land: LUX" }),
            "Amazon EU S.a.r.l.", "eCom", columns({ "eCom, Apple Pay", "Amazon EU S.a.r.l.", "14.08.24" }) },
        { "online, card number and Land",
            columns({ "eCom, Betaalpas", "Zalando SE,PAS123", "NR:RS45T6, 20.09.24/19:40", "BERLIN, Land: DEU" }),
            "Zalando SE", "eCom", "eCom, Betaalpas" },
        // A shop name that fills its column leaves a single space before the moment.
        { "online, full shop column",
            columns({ "eCom, Apple Pay", "Thuisbezorgd.nl Takeaway.com BV", "25.04.22/17.48", "Amsterdam" }),
            "Thuisbezorgd.nl Takeaway.com BV", "eCom",
            columns({ "eCom, Apple Pay", "Thuisbezorgd.nl Takeaway.com BV", "25.04.22" }) },
    };
    std::string content = ABN_AMRO_HEADER;
    for (const Case& c : cases)
        content += "\n" + abn_amro_line("20240501", "-23,45", c.description);
    json staged = rows(stage(content)["batch_id"]);
    // The sizes must agree before rows and cases are paired by index; a dropped line would shift
    // each later comparison by one.
    ASSERT_EQ(staged.size(), std::size(cases));
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const Case& c = cases[index];
        const json& row = staged[index];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row["raw_counterparty"], c.party);
        EXPECT_EQ(row["mutation_type"], c.mutation_type);
        EXPECT_EQ(row["counter_account"], nullptr);
        EXPECT_EQ(row["memo"], nullptr);
        // The description keeps its padding between the columns; splitting out the shop must not
        // tidy the raw text, which is also the last part of the hash.
        EXPECT_EQ(row["raw_description"], c.description);
        // The hash text is date, unsigned cents, hashed party and full description, joined by
        // hyphens: 1 May 2024 and -23,45 give "2024-05-01-2345-". It uses hashed_party and not the
        // shop name shown to the user, so better shop names do not alter existing hashes.
        EXPECT_EQ(row["computed_hash"], "2024-05-01-2345-" + c.hashed_party + "-" + c.description);
    }
}

TEST_F(BankTexts, AbnAmroStructuredTransferNamesItsCounterAccount)
{
    struct Case {
        const char* name;
        std::string description;
        // A json value and not a string, so that a case can expect null as well as a number.
        json counter_account;
    };
    const std::string tail = "/BIC/ABNANL2A/NAME/Belastingdienst/REMI/Teruggaaf 2023/EREF/NOTPROVIDED";
    // An account is taken when it follows the /IBAN/ tag, wherever that stands, and is returned in
    // capitals. The direct debit also carries NL55ZZZ335580170000 under /CSID/, which looks much
    // like an account and must not be picked. Values that are too short, start with digits or
    // contain hyphens give null and not a partial number.
    const Case cases[] = {
        { "transfer", "/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA0417164300" + tail, "NL91ABNA0417164300" },
        { "lower case", "/TRTP/SEPA OVERBOEKING/IBAN/nl91abna0417164300" + tail, "NL91ABNA0417164300" },
        { "direct debit, account later",
            "/TRTP/SEPA Incasso algemeen doorlopend/CSID/NL55ZZZ335580170000/NAME/Vitens/MARF/M-1/REMI/Water/IBAN/"
            "NL44INGB0001234567/BIC/INGBNL2A/EREF/E-1",
            "NL44INGB0001234567" },
        { "too short", "/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA04171" + tail, nullptr },
        { "no country", "/TRTP/SEPA OVERBOEKING/IBAN/1291ABNA0417164300" + tail, nullptr },
        { "not letters and digits", "/TRTP/SEPA OVERBOEKING/IBAN/NL91-ABNA-0417-1643" + tail, nullptr },
        { "no account", "/TRTP/SEPA OVERBOEKING" + tail, nullptr },
        // Only the structured form has such fields.
        { "not structured", "Huur /IBAN/NL91ABNA0417164300/ maart", nullptr },
    };
    std::string content = ABN_AMRO_HEADER;
    for (const Case& c : cases)
        content += "\n" + abn_amro_line("20240601", "+120,00", c.description);
    json staged = rows(stage(content)["batch_id"]);
    ASSERT_EQ(staged.size(), std::size(cases));
    for (std::size_t index = 0; index < staged.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(staged[index]["counter_account"], c.counter_account);
    }
    EXPECT_EQ(staged[0]["raw_counterparty"], "Belastingdienst");
    // The hash is made from the description's first sixty bytes, as it always was.
    EXPECT_EQ(staged[0]["computed_hash"],
        "2024-06-01-12000-/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA0417164300/BIC/ABNANL2A/-" + cases[0].description);
}

namespace {

// Bytes that are no text, the same every run, with the line ends that such bytes hold now and then.
std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    // The starting state must not be zero: shifting and xoring zero gives zero again, and all the
    // bytes would be the same.
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

}

TEST_F(BankTexts, StrayControlCharactersAreReplacedBySpacesAndNamed)
{
    using namespace std::string_literals;
    const std::string premium = "Maandpremie juni 2021"s + std::string(11, '\0') + " van verzekering";
    // Each NUL becomes one space, so eleven of them leave eleven spaces and the text keeps its
    // length. The counterparty expected below is what stands before that run.
    const std::string cleaned_premium = "Maandpremie juni 2021" + std::string(11, ' ') + " van verzekering";
    std::string long_ing = ING_HEADER_NL;
    for (int day = 1; day <= 199; ++day) {
        std::string name = day == 50 ? "Jumbo\x7FUtrecht" : day == 150 ? "Lidl\x1B" : "Winkel " + std::to_string(day);
        long_ing += "\n" + ing_line("2024" + std::string(day <= 100 ? "01" : "02") + "15", name, "1,00");
    }
    struct Staged {
        const char* name;
        std::string content;
        std::vector<std::int64_t> cleaned_lines;
        // The raw description of the first cleaned line's row, and its counterparty.
        std::string description;
        std::string counterparty;
    };
    // The C1 character takes two bytes in UTF-8, C2 85, but is one character and becomes a single
    // space. One bad line among three or four is still accepted here, while two among four are
    // refused further down.
    const Staged staged_files[] = {
        { "nul inside an ABN AMRO description",
            ABN_AMRO_HEADER + "\n" + abn_amro_line("20210601", "-12,00", "Albert Heijn  Boodschappen") + "\n"
                + abn_amro_line("20210602", "-31,20", premium) + "\r\n"
                + abn_amro_line("20210603", "+5,00", "Terugbetaling"),
            { 3 }, cleaned_premium, "Maandpremie juni 2021" },
        { "C1 character inside an ING field",
            ING_HEADER_NL + "\n" + ing_line("20240115", "Jumbo\xC2\x85Utrecht", "12,50") + "\n"
                + ing_line("20240116", "Lidl", "3,00"),
            { 2 }, "Pasvolgnr: 001", "Jumbo Utrecht" },
        { "two lines in two hundred", long_ing, { 51, 151 }, "Pasvolgnr: 001", "Jumbo Utrecht" },
    };
    for (const Staged& c : staged_files) {
        SCOPED_TRACE(c.name);
        json answer = stage(c.content);
        EXPECT_EQ(answer["cleaned_lines"], json(c.cleaned_lines));
        json list = rows(answer["batch_id"]);
        const json* row = nullptr;
        // source_line counts from 1 with the header included, the same way as cleaned_lines, so
        // the two can be compared directly.
        for (const json& candidate : list)
            if (candidate["source_line"] == c.cleaned_lines.front())
                row = &candidate;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ((*row)["raw_description"], c.description);
        EXPECT_EQ((*row)["raw_counterparty"], c.counterparty);
        // Cleaning does not make a row invalid; it stays importable, and the answer merely names
        // its line.
        EXPECT_EQ((*row)["validation_error"], nullptr);
    }
    // A file without any keeps an empty list.
    EXPECT_EQ(stage(ING_HEADER_NL + "\n" + ing_line("20240115", "Jumbo", "1,00"))["cleaned_lines"], json::array());

    struct Refused {
        const char* name;
        std::string content;
        std::string message;
    };
    const Refused refused_files[] = {
        { "nul in the header", ABN_AMRO_HEADER + "\0"s + "\n" + abn_amro_line("20210601", "-12,00", "Albert Heijn"),
            "This file is not a bank export: line 1 holds a control character" },
        { "mostly binary bytes under a bank's header", ING_HEADER_NL + "\n" + bank_file::decode_bank_text(noise(4096)),
            "" },
        { "several lines of a short file",
            ING_HEADER_NL + "\n" + ing_line("20240115", "Jumbo\x01", "1,00") + "\n"
                + ing_line("20240116", "Lidl\x01", "1,00") + "\n" + ing_line("20240117", "Aldi", "1,00"),
            "This file is not a bank export: 2 of its 4 lines hold a control character" },
    };
    for (const Refused& c : refused_files) {
        SCOPED_TRACE(c.name);
        json answer = json::parse(stage_answer(c.content));
        ASSERT_FALSE(answer["ok"].get<bool>()) << answer;
        EXPECT_EQ(answer["error"]["code"], "not_a_bank_file");
        EXPECT_EQ(answer["error"]["kind"], "validation");
        // A case without a message, the one with noise, is checked on its code and kind alone.
        if (!c.message.empty()) {
            EXPECT_EQ(answer["error"]["message"], c.message);
        }
    }
    // Three cleaned files and the one without control characters make four batches. The refused
    // files must not have added to them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches WHERE batch_id IS NOT NULL"), 4);
}

TEST_F(BankTexts, NoControlCharacterReachesTheLedger)
{
    using namespace std::string_literals;
    // The mapping gives the row its category at staging, so the commit below imports it without a
    // patch.
    f.exec(R"(
        INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (101, 1, 'Verzekering', 'outflow');
        INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, 'Maandpremie', 101);
    )");
    // The space after \x01 is needed in the source too: a hex escape takes all the hex digits that
    // follow it, so "\x0112" would be read as one number.
    std::string premium
        = "Maandpremie juni 2021"s + std::string(11, '\0') + " van verzekering   Omschrijving: polis\x01 12";
    json answer = stage(ABN_AMRO_HEADER + "\n" + abn_amro_line("20210602", "-31,20", premium));
    EXPECT_EQ(answer["cleaned_lines"], json::array({ 2 }));
    ASSERT_EQ(imported_of(f.call("commit_import",
                  json { { "batchId", answer["batch_id"] }, { "personId", 1 }, { "accountId", 1 },
                      { "skipBeforeStart", false } }
                      .dump())),
        1);
    // NUL needs a test of its own, because SQLite's text functions may stop at it; cast to BLOB,
    // the value is searched byte by byte. The GLOB range covers characters 1 to 31.
    auto has_control = [](const std::string& column) {
        return "SELECT COUNT(*) FROM transactions WHERE " + column + " GLOB '*[' || char(1) || '-' || char(31) || ']*'"
            + " OR instr(CAST(" + column + " AS BLOB), x'00') > 0";
    };
    // Makes the zero counts below mean something: in an empty table they would hold without a row
    // having been looked at.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
    for (const char* column : { "description", "memo", "counterparty", "import_hash" }) {
        SCOPED_TRACE(column);
        EXPECT_EQ(count(has_control(column)), 0);
    }
    // Two spaces stand between the words: one replaces the control character and the other was
    // already in the text.
    EXPECT_EQ(f.query<std::string>("SELECT memo FROM transactions"), "polis  12");
}

}
