/*
 * Checks the path of a bank download from raw bytes to parsed rows and their import hash: text is
 * decoded and cleaned, cut into lines, matched to a layout by its first line, split into fields
 * and read by the parser for that bank. Most tests walk a table of cases, with SCOPED_TRACE naming
 * the one that fails. Some call a row parser directly on prepared fields, others go through
 * detect_layout and then read_line, which needs the detected layout. Tests share no changing
 * state; two of them read the same constant table of ABN AMRO descriptions, one for the
 * counterparty and one for the hash.
 */
#include "services/bank_statement.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/bank_file.hpp"
#include "services/bank_layout.hpp"

using namespace bank_statement;
using namespace bank_file;

namespace {

// Keeps each value exactly as written, with no trimming or quote removal, so it serves both as
// expected splitter output and as parser input that still holds stray spaces.
Fields fields(std::initializer_list<const char*> values)
{
    Fields out;
    for (const char* value : values)
        out.emplace_back(value);
    return out;
}

// An ABN AMRO line as the bank writes it: eight TAB-separated fields.
Fields abn_line(const std::string& amount, const std::string& description, const std::string& date = "20240115")
{
    // The line goes through the real splitter, so outer spaces and quotes of the amount and
    // description are stripped, and a TAB inside either would shift the columns. The date fills
    // both the third and the sixth field; the amount is the seventh and the description the
    // eighth.
    return split_tab_line(
        "123456789\tEUR\t" + date + "\t1000,00\t900,00\t" + date + "\t" + amount + "\t" + description);
}

}

// Amounts are whole cents in a signed 64-bit integer, and text that is no amount gives nullopt
// instead of zero.
TEST(BankAmounts, ReadsDutchAmounts)
{
    struct Case {
        const char* text;
        std::int64_t cents;
    };
    // The comma marks decimals and dots are dropped, so "0.5" reads as 5 euros, or 500 cents.
    // Further decimals round half up: 0,005 gives 1, 0,1249 gives 12 and 0,1251 gives 13. One pair
    // of outer quotes and outer spaces are allowed, and the comma may end the text, as in "1,".
    const Case accepted[] = {
        { "1.234,56", 123456 },
        { "-1,5", -150 },
        { "+7", 700 },
        { "1,", 100 },
        { "0,005", 1 },
        { "0,125", 13 },
        { "0,124", 12 },
        { "0,1249", 12 },
        { "0,1251", 13 },
        { "0.5", 500 },
        { "\"-12,5\"", -1250 },
        { "  12,50  ", 1250 },
        { "92233720368547758,07", std::numeric_limits<std::int64_t>::max() },
        { "-92233720368547758,07", -std::numeric_limits<std::int64_t>::max() },
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_amount(c.text), c.cents);
    }
    // Digits must come before the comma, at most one sign is allowed, and spaces inside the number
    // are refused. The value 9223372036854775807 would fit in 64 bits as euros, but not once
    // multiplied by 100.
    const char* refused[] = { "--5", ",50", "-", "", "\"\"", "1 234,56", "€12,50", "12,5x", "1,2,3", "+-5",
        // Cents that do not fit in 64 bits are no amount at all, never a wrapped one.
        "92233720368547758,08", "92233720368547759", "9223372036854775807", "99999999999999999999" };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_amount(text), std::nullopt);
    }
}

// Without a hint from the header, a comma and a semicolon both end a field, even within one line,
// unless they stand inside quotes.
TEST(BankSplitting, CsvSplitsOnBothSeparatorsOutsideQuotes)
{
    struct Case {
        const char* line;
        Fields expected;
    };
    // Empty fields count, so "a,b," gives three fields and an empty line gives one. Doubled quotes
    // inside a quoted field vanish altogether instead of becoming one quote, and a quote that is
    // never closed takes in the rest of the line, separators included.
    const Case cases[] = {
        { R"("Jansen, Piet";"12,50";x)", fields({ "Jansen, Piet", "12,50", "x" }) },
        { "a,,b", fields({ "a", "", "b" }) },
        { "a,b,", fields({ "a", "b", "" }) },
        { "", fields({ "" }) },
        { R"("say ""hi"" now",2)", fields({ "say hi now", "2" }) },
        { R"(a;"open, never closed;x)", fields({ "a", "open, never closed;x" }) },
        { "a , b ;c", fields({ "a", "b", "c" }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_csv_line(c.line), c.expected);
    }
}

TEST(BankSplitting, TabSplitsAndStripsOuterQuotes)
{
    // Just the first and last quote go; the one in the middle is part of the value.
    EXPECT_EQ(split_tab_line("\"x\"y\""), fields({ "x\"y" }));
    // Spaces outside the quotes are trimmed first, otherwise the quotes would not be the outermost
    // characters and would stay.
    EXPECT_EQ(split_tab_line("  \"x\"  "), fields({ "x" }));
    // Two TABs in a row and a TAB at the end each yield an empty field, which keeps later columns
    // at their index.
    EXPECT_EQ(split_tab_line("a\t\tb\t"), fields({ "a", "", "b", "" }));
    // No second trim after the quotes are gone.
    EXPECT_EQ(split_tab_line("\" x \""), fields({ " x " }));
}

TEST(BankSplitting, UnquotedSpreadsheetLineSplitsOnTheHeadersSeparatorOnly)
{
    // Without the header's hint the comma of 38,12 would cut the amount in two.
    EXPECT_EQ(split_csv_line("20240115;Jansen;38,12"), fields({ "20240115", "Jansen", "38", "12" }));
    // The semicolon passed in replaces the usual pair of separators, so the amount survives whole
    // as the third of three fields instead of becoming a third and a fourth.
    EXPECT_EQ(split_csv_line_on("20240115;Jansen;38,12", ';'), fields({ "20240115", "Jansen", "38,12" }));
    // Quoted lines keep the general rules.
    EXPECT_EQ(split_csv_line_on(R"("a";"b,c",d)", ';'), fields({ "a", "b,c", "d" }));

    // A separator is reported when the header uses one kind outside quotes. The comma in "Naam, of
    // bedrijf" is quoted and does not count, while a header mixing both kinds gives nullopt, which
    // leaves the choice open.
    auto separator = [](const char* header) { return detect_layout(header).value().csv_separator; };
    EXPECT_EQ(separator("Datum;Naam / Omschrijving;Rekening;Tegenrekening;Code;Af Bij;Bedrag (EUR)"), ';');
    EXPECT_EQ(separator("Datum,Naam / Omschrijving,Rekening,Tegenrekening,Code,Af Bij,Bedrag (EUR)"), ',');
    EXPECT_EQ(separator(R"("Datum";"Naam, of bedrijf";"Af Bij";"Bedrag")"), ';');
    EXPECT_EQ(separator("Datum;Naam / Omschrijving;Af Bij,Bedrag"), std::nullopt);
    // A TAB layout splits on TABs alone.
    EXPECT_EQ(separator("Rekeningnummer\tMuntsoort\tTransactiedatum;x,y"), std::nullopt);
}

// Rules are tried in a fixed order and the first match decides, so moving a rule can change the
// layout of a header that satisfies two of them.
TEST(BankDetection, FollowsTheRulesInOrder)
{
    struct Case {
        const char* header;
        // Compared by address, so detection must return a pointer to the named layout object
        // itself; an equal copy would fail.
        const BankLayout* layout;
    };
    // Headers match in Dutch or English, quoted or not, in upper or lower case. A few telling
    // columns are enough: "volgnr;saldo na trn" is already a Rabobank file, and "mutatie" with
    // "beginsaldo" an ABN AMRO one.
    const Case cases[] = {
        { R"x("Datum","Naam / Omschrijving","Rekening","Tegenrekening","Code","Af Bij","Bedrag (EUR)")x",
            &ING_CURRENT_ACCOUNT },
        { "Date;Name;Debit/credit;Bedrag;Naam", &ING_CURRENT_ACCOUNT },
        { R"x("Date","Name / Description","Account","Counterparty","Code","Debit/credit","Amount (EUR)","Transaction type","Notifications")x",
            &ING_CURRENT_ACCOUNT },
        { "Datum;Omschrijving;Rekening;Rekening naam;Tegenrekening;Af Bij;Bedrag;Valuta;Mutatiesoort;Mededelingen;"
          "Saldo na mutatie",
            &ING_SAVINGS_ACCOUNT },
        { R"("Date","Description","Account","Account name","Counterparty","Debit/credit","Amount","Currency","Transaction type","Notifications","Resulting balance")",
            &ING_SAVINGS_ACCOUNT },
        { R"("IBAN/BBAN","Munt","BIC","Volgnr","Datum","Rentedatum","Bedrag","Saldo na trn","Tegenrekening IBAN/BBAN","Naam tegenpartij")",
            &RABOBANK_CURRENT_ACCOUNT },
        { "volgnr;saldo na trn", &RABOBANK_CURRENT_ACCOUNT },
        // The same download with the bank's site in English.
        { R"("IBAN/BBAN","Ccy","BIC","Seq No","Date","Value Date","Amount","Bal After Bkng","Counterpty IBAN/BBAN","Name Counterpty","Name Ultimate Pty")",
            &RABOBANK_CURRENT_ACCOUNT },
        { "seq no;bal after bkng", &RABOBANK_CURRENT_ACCOUNT },
        { "Rekeningnummer\tMuntsoort\tTransactiedatum", &ABN_AMRO_WITH_HEADER },
        { "mutatie\tbeginsaldo", &ABN_AMRO_WITH_HEADER },
        // The current account's rule wins over later rules.
        { "af bij;bedrag;naam;iban/bban;naam tegenpartij", &ING_CURRENT_ACCOUNT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        auto layout = detect_layout(c.header);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->layout, c.layout);
        // A recognised header must not be read as a transaction, or the import would start with a
        // row made of column names.
        EXPECT_FALSE(layout->first_line_is_row());
    }
}

TEST(BankDetection, RecognisesNoFileOfAnotherLayout)
{
    // A near match is refused as well: "Date;Debit/credit;Amount" has a direction and an amount
    // but no name column. The last entry is a transaction without its header, which the
    // comma-separated layouts do not accept as a first line.
    const char* refused[] = {
        "",
        "Date;Debit/credit;Amount",
        "Buchungstag;Betrag",
        // Rabobank's credit-card statement, whose reference number would be read as an ING amount.
        R"("Tegenrekening IBAN","Munt","Creditcard Nummer","Productnaam","Creditcard Regel1","Creditcard Regel2","Transactiereferentie","Datum","Bedrag","Omschrijving","Oorspr bedrag","Oorspr munt","Koers")",
        // An old layout without a direction column.
        "Datum,Naam,Rekening,Bedrag",
        "20240115,Jansen,NL01,12,50",
    };
    for (const char* header : refused) {
        SCOPED_TRACE(header);
        EXPECT_FALSE(detect_layout(header));
    }
}

// Savings rows carry the direction in a column of its own, next to an amount without a sign.
TEST(BankIngSavingsRows, ReadsDateDirectionAmountAndColumns)
{
    struct Case {
        const char* line;
        const char* date;
        std::int64_t amount;
        bool inflow;
    };
    // Dates come with or without dashes and end up as year-month-day. The direction word may be
    // Dutch or English whatever the language of the header. "50" becomes 5000 cents and "1.000,5"
    // becomes 100050.
    const Case cases[] = {
        { "2024-01-15;Van Oranje Spaarrekening V123;V123;Spaardoel;NL12INGB0001234567;Bij;1427,00;EUR;Overschrijving;"
          "Van betaalrekening;5000,00",
            "2024-01-15", 142700, true },
        { R"("20240116","Naar betaalrekening","V123","Spaardoel","NL12INGB0001234567","Af","50","EUR","Overschrijving","","4950,00")",
            "2024-01-16", 5000, false },
        { "2024-01-31;Rente;V123;Spaardoel;;Credit;3,15;EUR;Rente;;4953,15", "2024-01-31", 315, true },
        { "2024-02-01;Opname;V123;Spaardoel;;Debit;1.000,5;EUR;Overschrijving;;3952,65", "2024-02-01", 100050, false },
    };
    // This semicolon header serves all the cases. It keeps "3,15" in one piece on the unquoted
    // rows, and the quoted row still splits on its commas because quoted lines ignore the hint.
    auto header = detect_layout(
        "Datum;Omschrijving;Rekening;Rekening naam;Tegenrekening;Af Bij;Bedrag;Valuta;Mutatiesoort;Mededelingen;"
        "Saldo na mutatie")
                      .value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LineRead read = read_line(header, c.line);
        // Stops the test here when no row was read, because the next line dereferences the
        // optional row.
        ASSERT_EQ(read.kind, LineRead::Kind::Row);
        const ParsedRow& row = *read.row;
        EXPECT_EQ(row.parsed_date, c.date);
        EXPECT_EQ(row.amount, c.amount);
        EXPECT_EQ(row.is_inflow, c.inflow);
        EXPECT_EQ(row.own_account, "V123");
    }
    // The columns that differ between cases are checked on the first one only.
    auto first = read_line(header, cases[0].line).row.value();
    EXPECT_EQ(first.description, "Van Oranje Spaarrekening V123");
    // The description text also serves as the counterparty; the "Spaardoel" column, the name of
    // the own account, is not used for it.
    EXPECT_EQ(first.counterparty, "Van Oranje Spaarrekening V123");
    EXPECT_EQ(first.counter_account, "NL12INGB0001234567");
    EXPECT_EQ(first.mutation_type, "Overschrijving");
    EXPECT_EQ(first.memo, "Van betaalrekening");
    // A date in neither form is no date; six fields are no row.
    EXPECT_EQ(read_line(header, "15-01-2024;x;V1;n;;Bij;1,00").row.value().parsed_date, std::nullopt);
    // Seven fields are the minimum, since the amount is the seventh; the line above stops right
    // there and still yields a row. Too few fields make the line Unreadable, while a line of
    // spaces alone is Blank, so the two can be told apart.
    EXPECT_EQ(read_line(header, "2024-01-15;x;V1;n;;Bij").kind, LineRead::Kind::Unreadable);
    EXPECT_EQ(read_line(header, "  ").kind, LineRead::Kind::Blank);
}

TEST(BankLayouts, EachNamesTheRowsOwnAccount)
{
    struct Case {
        const char* header;
        const char* line;
        const char* account;
    };
    // The own account is the third column for ING and the first for Rabobank and ABN AMRO. Spaces
    // are removed and letters put in upper case, so one account written in two ways gives one
    // value. The comma in the ING amount is cut here, which does not matter because the account
    // stands before it.
    const Case cases[] = {
        { "Datum,Naam / Omschrijving,Rekening,Tegenrekening,Code,Af Bij,Bedrag (EUR)",
            "20240115,Jansen,nl12 ingb 0001 2345 67,NL02,GT,Af,1,00", "NL12INGB0001234567" },
        { "IBAN/BBAN;Munt;BIC;Volgnr;Datum;Rentedatum;Bedrag;Saldo na trn;Tegenrekening IBAN/BBAN;Naam tegenpartij",
            "NL44RABO0123456789;EUR;RABONL2U;1;2024-01-15;2024-01-15;-1,00;0,00;NL02;Jansen", "NL44RABO0123456789" },
        { "Rekeningnummer\tMuntsoort\tTransactiedatum", "123456789\tEUR\t20240115\t1,00\t0,00\t20240115\t-1,00\tx",
            "123456789" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        auto layout = detect_layout(c.header).value();
        EXPECT_EQ(read_line(layout, c.line).row.value().own_account, c.account);
    }
}

TEST(BankDetection, HeaderlessAbnAmroDownloadStartsWithATransaction)
{
    // Eight TAB-separated fields with an eight-digit date third and a readable amount seventh:
    // that content, not a column name, identifies the layout.
    const char* first = "123456789\tEUR\t20240115\t1.000,00\t987,50\t20240115\t-12,50\tBEA, Betaalpas   Albert Heijn";
    FileLayout layout = detect_layout(first).value();
    EXPECT_EQ(layout.layout, &ABN_AMRO_TXT);
    // The caller needs this flag to keep the first line as data; treating it as a header would
    // lose one transaction.
    EXPECT_TRUE(layout.first_line_is_row());
    // Seven fields, a date that is no eight-digit date, or an unreadable amount: not a transaction line.
    EXPECT_FALSE(is_abn_amro_transaction_line("123\tEUR\t20240115\t1,00\t2,00\t20240115\t-1,00"));
    // The field count is right here, so the dashed date alone causes the refusal. The header
    // tested last also has eight fields, which shows that counting them is not enough.
    EXPECT_FALSE(is_abn_amro_transaction_line("123\tEUR\t15-01-2024\t1,00\t2,00\t20240115\t-1,00\tx"));
    EXPECT_FALSE(is_abn_amro_transaction_line("123\tEUR\t20240115\t1,00\t2,00\t20240115\tabc\tx"));
    // A real header stays a header.
    EXPECT_FALSE(detect_layout("rekeningnummer\tmuntsoort\ttransactiedatum\ta\tb\tc\td\te")->first_line_is_row());
}

// The number of fields decides what an ING row holds: seven have no notes, with eight the last is
// the notes, and with nine the eighth is the mutation type and the ninth the notes.
TEST(BankIngRows, ReadsDirectionNotesAndCounterparty)
{
    struct Case {
        const char* direction;
        bool inflow;
    };
    // Case and outer spaces do not matter. An empty direction counts as an outflow, the same as
    // "Af" or "Debit".
    for (const Case& c : { Case { "Bij", true }, Case { "Credit", true }, Case { "bij ", true }, Case { "Af", false },
             Case { "Debit", false }, Case { "", false } }) {
        SCOPED_TRACE(c.direction);
        auto row = parse_ing_row(fields({ "20240115", "Jansen", "NL01", "NL02", "GT", c.direction, "12,50" }));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->is_inflow, c.inflow);
        EXPECT_EQ(row->amount, 1250);
    }

    // The sign of the amount is kept as it stands, -1250, and is not derived from the direction.
    // Spaces in the date are dropped before it is read.
    auto seven = parse_ing_row(fields({ "2024 01 15", "Jansen", "NL01", "NL02", "GT", "Af", "-12,50" }));
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->parsed_date, "2024-01-15");
    EXPECT_EQ(seven->amount, -1250);
    EXPECT_EQ(seven->description, std::nullopt);
    EXPECT_EQ(seven->counterparty, "Jansen");
    EXPECT_EQ(seven->counter_account, "NL02");
    EXPECT_EQ(seven->mutation_type, std::nullopt);
    EXPECT_EQ(seven->memo, std::nullopt);

    // A name tagged "Naam:" in the notes goes before the name column, so "Jansen" replaces "Shop".
    // The empty account column becomes nullopt, not an empty string.
    auto eight = parse_ing_row(
        fields({ "20240115", "Shop", "NL01", "", "GT", "Af", "1,00", "Naam: Jansen Omschrijving: Huur" }));
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->description, "Naam: Jansen Omschrijving: Huur");
    EXPECT_EQ(eight->counterparty, "Jansen");
    EXPECT_EQ(eight->counter_account, std::nullopt);
    EXPECT_EQ(eight->mutation_type, std::nullopt);

    // The tag is there but holds nothing before "Omschrijving:", so the name column is used after
    // all.
    auto nine = parse_ing_row(fields(
        { "20240115", "Shop", "NL01", "NL02", "GT", "Af", "1,00", "Overschrijving", "Naam:    Omschrijving: Huur" }));
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->counterparty, "Shop");
    EXPECT_EQ(nine->mutation_type, "Overschrijving");

    // The English tags "Name:" and "Description:" work like the Dutch ones.
    auto english = parse_ing_row(
        fields({ "20240115", "Shop", "", "", "", "Debit", "1,00", "Transfer", "Name: Piet Description: Rent" }));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->counterparty, "Piet");

    // Six fields lack the amount column and give no row. With seven, an unreadable date or amount
    // leaves just that value unset, and the row itself remains.
    EXPECT_FALSE(parse_ing_row(fields({ "20240115", "Shop", "", "", "", "Af" })));
    auto bad_date = parse_ing_row(fields({ "15-01-2024", "Shop", "", "", "", "Af", "x" }));
    ASSERT_TRUE(bad_date);
    EXPECT_EQ(bad_date->parsed_date, std::nullopt);
    EXPECT_EQ(bad_date->amount, std::nullopt);
}

TEST(BankRabobankRows, ReadsDatesAmountsAndDescription)
{
    // Fills the columns the parser reads by their zero-based index and leaves the others empty.
    // The count must be at least 10, because index 9 is written unconditionally.
    auto line = [](const char* date, const char* amount, std::size_t count) {
        Fields f(count);
        f[4] = date;
        f[6] = amount;
        f[8] = "NL12RABO0123456789";
        f[9] = "Jansen";
        // Description parts are set only where the vector is long enough. Their quotes and spaces
        // are deliberate, since the parser itself has to strip them.
        if (count > 19)
            f[19] = "\"Huur\"";
        if (count > 21)
            f[21] = " januari ";
        return f;
    };
    struct Case {
        const char* date;
        std::optional<std::string> parsed;
    };
    // Only the dashed form with the year first and the eight-digit form are dates; the others give
    // nullopt, but the row is still returned.
    for (const Case& c : { Case { "2024-01-15", "2024-01-15" }, Case { "20240115", "2024-01-15" },
             Case { "15-01-2024", std::nullopt }, Case { "2024/01/15", std::nullopt } }) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(parse_rabobank_row(line(c.date, "1,00", 22))->parsed_date, c.parsed);
    }
    struct AmountCase {
        const char* amount;
        std::optional<std::int64_t> cents;
        bool inflow;
    };
    // Rabobank has no direction column, so the sign supplies it and the stored amount is without
    // sign: "-12,50" is 1250 and an outflow. Zero and an unreadable amount are not inflows either.
    for (const AmountCase& c : { AmountCase { "-12,50", 1250, false }, AmountCase { "+12,50", 1250, true },
             AmountCase { "0,00", 0, false }, AmountCase { "x", std::nullopt, false } }) {
        SCOPED_TRACE(c.amount);
        auto row = parse_rabobank_row(line("2024-01-15", c.amount, 22));
        EXPECT_EQ(row->amount, c.cents);
        EXPECT_EQ(row->is_inflow, c.inflow);
    }
    auto full = parse_rabobank_row(line("2024-01-15", "1,00", 22));
    // The parts are trimmed and joined by one space, and the empty field between them leaves no
    // gap.
    EXPECT_EQ(full->description, "Huur januari");
    EXPECT_EQ(full->counterparty, "Jansen");
    EXPECT_EQ(full->counter_account, "NL12RABO0123456789");
    // With 20 fields the last index is 19, so one part of the description is left; with 19 fields
    // there is none, which gives nullopt rather than an empty string.
    EXPECT_EQ(parse_rabobank_row(line("2024-01-15", "1,00", 20))->description, "Huur");
    EXPECT_EQ(parse_rabobank_row(line("2024-01-15", "1,00", 19))->description, std::nullopt);
    EXPECT_FALSE(parse_rabobank_row(Fields(9)));
}

TEST(BankAbnAmroRows, ReadsCounterpartyTypeAccountAndMemo)
{
    // The IBAN in this text is not taken as the counter account, because the line is a card
    // payment. The sign of the amount gives the direction and is then dropped.
    auto card
        = parse_abn_amro_row(abn_line("-12,50", "BEA, Betaalpas   Albert Heijn 1234,PAS123 IBAN: NL12ABNA0123456789"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->mutation_type, "BEA");
    EXPECT_EQ(card->counter_account, std::nullopt);
    EXPECT_EQ(card->memo, std::nullopt);
    EXPECT_EQ(card->amount, 1250);
    EXPECT_FALSE(card->is_inflow);
    EXPECT_EQ(card->parsed_date, "2024-01-15");

    // The account ends at the next tag, "BIC:", and loses its spaces and lower case. The memo is
    // the text after "Omschrijving:".
    auto transfer = parse_abn_amro_row(abn_line(
        "+50,00", "SEPA Overboeking  IBAN: nl12 abna 0123 4567 89 BIC: ABNANL2A Naam: Jansen Omschrijving: Huur"));
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(transfer->is_inflow);
    EXPECT_EQ(transfer->counterparty, "Jansen");
    EXPECT_EQ(transfer->mutation_type, "SEPA Overboeking");
    EXPECT_EQ(transfer->counter_account, "NL12ABNA0123456789");
    EXPECT_EQ(transfer->memo, "Huur");

    // Nothing before the first '/' and no named party: the first 60 bytes (here all of it) are the counterparty.
    auto slash = parse_abn_amro_row(abn_line("-1,00", "/TRTP/SEPA OVERBOEKING/EREF/NOTPROVIDED"));
    EXPECT_EQ(slash->counterparty, "/TRTP/SEPA OVERBOEKING/EREF/NOTPROVIDED");

    // Two cuts of the same text: the counterparty ends at the '/', while the mutation type runs on
    // to the first tag.
    auto named = parse_abn_amro_row(abn_line("-1,00", "Jansen / huur IBAN: NL1"));
    EXPECT_EQ(named->counterparty, "Jansen");
    EXPECT_EQ(named->mutation_type, "Jansen / huur");

    // With a tag at the very start no text is left for a mutation type, so it stays unset.
    auto tag_first = parse_abn_amro_row(abn_line("-1,00", "IBAN: NL12ABNA0123456789 Naam: Jansen"));
    EXPECT_EQ(tag_first->mutation_type, std::nullopt);

    // Plain text without a tag, '/' or run of spaces is limited to 60 bytes, so 10 of these 70 are
    // dropped.
    std::string long_text(70, 'x');
    EXPECT_EQ(parse_abn_amro_row(abn_line("-1,00", long_text))->counterparty, std::string(60, 'x'));

    // Each breaks the account's form in one way: 14 characters is too short, the country code must
    // be two letters, and two digits must follow it.
    for (const char* iban : { "IBAN: NL12ABNA012345 BIC: X", "IBAN: 1L12ABNA0123456789", "IBAN: NL1XABNA0123456789" }) {
        SCOPED_TRACE(iban);
        EXPECT_EQ(
            parse_abn_amro_row(abn_line("-1,00", std::string("Overboeking  ") + iban))->counter_account, std::nullopt);
    }

    // An empty description stays an empty string, since its field is present, but no counterparty
    // can be drawn from it. Seven fields, on the other hand, give no row.
    auto empty = parse_abn_amro_row(abn_line("-1,00", ""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->description, "");
    EXPECT_EQ(empty->counterparty, std::nullopt);
    EXPECT_FALSE(parse_abn_amro_row(split_tab_line("1\t2\t3\t4\t5\t6\t7")));
}

namespace {

// ABN AMRO descriptions in the layouts of real downloads, with the party a person would name and the text the
// import hash has always been made from.
struct AbnAmroForm {
    const char* name;
    const char* description;
    // Expected as the row's counterparty.
    const char* party;
    // Expected inside the import hash. It equals party for "bank_fee" alone; elsewhere it may be
    // the payment type, or text up to the first '/', as in "legacy_card". For "structured", which
    // opens with '/', it is the first 60 bytes, ending right after "RABONL2U/".
    const char* hashed_party;
};

// The runs of spaces are part of the data, because they show where one piece of text ends. Card
// lines name the shop before ",PAS123", transfers after "Naam:", the structured form after
// "/NAME/", and "bank_fee" has only the text before the first run of spaces. Shortening a run can
// change both expected values.
const AbnAmroForm ABN_AMRO_FORMS[] = {
    { "card",
        "BEA, Betaalpas                   Albert Heijn 1403,PAS123         NR:AB12C3, 05.01.24/12:34      AMSTERDAM",
        "Albert Heijn 1403", "BEA, Betaalpas" },
    { "apple_pay",
        "BEA, Apple Pay                   OVpay Qbuzz U-OV,PAS123          NR:CD34E5, 06.01.24/08:12      GRONINGEN",
        "OVpay Qbuzz U-OV", "BEA, Apple Pay" },
    { "legacy_card", "BEA   NR:XXXXXX   05.01.24/12.34 Albert Heijn 1403,PAS123 AMSTERDAM", "Albert Heijn 1403",
        "BEA   NR:XXXXXX   05.01.24" },
    { "online_apple_pay",
        "eCom, Apple Pay                  Gorillas                        25.04.22/17.48                   Amsterdam",
        "Gorillas", "eCom, Apple Pay                  Gorillas                        25.04.22" },
    { "online_card_number",
        "eCom, Betaalpas                  Zalando SE,PAS123               NR:RS45T6, 20.09.24/19:40        BERLIN, "
        "Land: DEU",
        "Zalando SE", "eCom, Betaalpas" },
    { "cash",
        "GEA, Betaalpas                   ABN AMRO Bank N.V.,PAS123        NR:EF56G7, 07.01.24/17:45      UTRECHT",
        "ABN AMRO Bank N.V.", "GEA, Betaalpas" },
    { "transfer",
        "SEPA Overboeking                 IBAN: NL12RABO0123456789        BIC: RABONL2U                    Naam: S. "
        "Jansen                  Omschrijving: huur",
        "S. Jansen", "SEPA Overboeking" },
    { "ideal",
        "SEPA iDEAL                       IBAN: NL20INGB0001234567        BIC: INGBNL2A                    Naam: Van "
        "der "
        "Meer Installatietechniek B.V.  Omschrijving: Factuur 2024-017  Kenmerk: 01-01-2024 12:00 0050001234567890",
        "Van der Meer Installatietechniek B.V.", "SEPA iDEAL" },
    { "direct_debit",
        "SEPA Incasso algemeen doorlopend Incassant: NL55ZZZ335580170000  Naam: Woonstichting Vechtzicht   Machtiging: "
        "2024-00123  Omschrijving: Huur januari  IBAN: NL44INGB0001234567",
        "Woonstichting Vechtzicht", "SEPA Incasso algemeen doorlopend Incassant: NL55ZZZ335580170000" },
    { "structured",
        "/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/NAME/Kadoshop Online B.V./REMI/Retour "
        "12345/EREF/NOTPROVIDED",
        "Kadoshop Online B.V.", "/TRTP/SEPA OVERBOEKING/IBAN/NL12RABO0123456789/BIC/RABONL2U/" },
    { "bank_fee", "ABN AMRO Bank N.V.               Debit card                  1,95", "ABN AMRO Bank N.V.",
        "ABN AMRO Bank N.V." },
};

}

// Covers the name shown to people; the hash has its own test over the same table, so improving one
// must not move the other.
TEST(BankAbnAmroRows, CounterpartyIsTheNamedPartyNotThePaymentType)
{
    for (const AbnAmroForm& form : ABN_AMRO_FORMS) {
        SCOPED_TRACE(form.name);
        auto row = parse_abn_amro_row(abn_line("-34,95", form.description));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->counterparty, form.party);
    }
}

TEST(BankAbnAmroRows, ImportHashIsMadeAsBeforeFromTheFirstTextOfTheDescription)
{
    for (const AbnAmroForm& form : ABN_AMRO_FORMS) {
        SCOPED_TRACE(form.name);
        auto row = parse_abn_amro_row(abn_line("+34,95", form.description));
        ASSERT_TRUE(row);
        // The parts are the date, the cents without sign, the older counterparty text and the
        // whole description with its spacing. Using the improved counterparty here would give a
        // bank line a different hash from the one it had before.
        EXPECT_EQ(import_hash(*row), std::string("2024-01-15-3495-") + form.hashed_party + "-" + form.description);
    }
}

TEST(BankAbnAmroRows, CounterpartyCutNeverSplitsACharacter)
{
    // 59 ASCII bytes and then "é" (two bytes): byte 60 falls inside the character, which then stays out whole.
    std::string description = std::string(59, 'a') + "\xC3\xA9" + "bcdef";
    auto row = parse_abn_amro_row(abn_line("-1,00", description));
    ASSERT_TRUE(row);
    // The result is 59 bytes, not 60: the cut moves back to the start of the character.
    EXPECT_EQ(row->counterparty, std::string(59, 'a'));
    EXPECT_TRUE(text::is_valid_utf8(*row->counterparty));
    // Every cut position across a run of three-byte characters stays whole.
    for (std::size_t lead = 55; lead <= 60; ++lead) {
        // The euro sign takes three bytes. With 55 leading bytes one sign fits and the cut is at
        // 58, since a second would end at 61; with 57 one sign fills the limit exactly; with 60
        // none fits. The length thus varies, and only its upper bound is checked.
        std::string text = std::string(lead, 'b') + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";
        auto cut = parse_abn_amro_row(abn_line("-1,00", text));
        SCOPED_TRACE(lead);
        EXPECT_TRUE(text::is_valid_utf8(*cut->counterparty));
        EXPECT_LE(cut->counterparty->size(), 60u);
    }
}

TEST(BankHelpers, TaggedValuesWhitespaceAndCounterparties)
{
    // A value ends where the next known tag begins, or at the end of the text.
    EXPECT_EQ(tagged_value("Naam: Jansen Omschrijving: Huur", "Naam:"), "Jansen");
    EXPECT_EQ(tagged_value("Naam: Jansen", "Naam:"), "Jansen");
    // A tag with nothing but spaces behind it counts as absent, which lets callers fall back to
    // another source.
    EXPECT_EQ(tagged_value("Naam:  Omschrijving: Huur", "Naam:"), std::nullopt);
    // When a tag occurs twice, the first one counts.
    EXPECT_EQ(tagged_value("Kenmerk: 1 Naam: x Naam: y", "Naam:"), "x");
    EXPECT_EQ(tagged_value("no tags", "Naam:"), std::nullopt);
    // The two bytes C2 A0 are a no-break space and are removed as well. The literal is split
    // because "c" would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(remove_whitespace(" a\tb\xC2\xA0"
                                "c "),
        "abc");
    // A name containing "ov-pay" or "OVpay" in any of these spellings becomes "OV-Pay" as a whole,
    // dropping words such as "Utrecht". Other names are only trimmed.
    EXPECT_EQ(normalize_counterparty(" ov-pay Utrecht "), "OV-Pay");
    EXPECT_EQ(normalize_counterparty("NS OVpay"), "OV-Pay");
    EXPECT_EQ(normalize_counterparty("  Albert Heijn  "), "Albert Heijn");
}

TEST(BankHelpers, ImportHashUsesTheBanksOwnCounterparty)
{
    // With hash_counterparty unset the hash falls back to counterparty. Both texts are trimmed
    // first, so outer spaces do not change the result.
    ParsedRow row { .amount = 995,
        .raw_date = std::nullopt,
        .raw_amount = std::nullopt,
        .counterparty = " Jansen ",
        .hash_counterparty = std::nullopt,
        .description = " Huur ",
        .parsed_date = "2024-01-15",
        .counter_account = std::nullopt,
        .mutation_type = std::nullopt,
        .memo = std::nullopt,
        .own_account = std::nullopt };
    EXPECT_EQ(import_hash(row), "2024-01-15-995-Jansen-Huur");
    row.counterparty.reset();
    // A missing counterparty disappears together with its dash.
    EXPECT_EQ(import_hash(row), "2024-01-15-995-Huur");
    row.description.reset();
    row.amount = -5;
    // The description's dash stays even without a description. The parts are the date, a dash,
    // "-5", a dash and nothing, which puts two dashes before the 5.
    EXPECT_EQ(import_hash(row), "2024-01-15--5-");
    row.parsed_date.reset();
    // The date is the one part that cannot be left out: without it there is no hash.
    EXPECT_EQ(import_hash(row), std::nullopt);
}

TEST(BankHelpers, SplitsLinesAtLineFeeds)
{
    using Lines = std::vector<std::string_view>;
    // Content always yields at least one line, even when it is empty, and text ending in a line
    // feed yields an empty last line.
    EXPECT_EQ(split_lines(""), Lines({ "" }));
    // The carriage return goes together with the line feed after it. At the very end, with no line
    // feed behind it, it stays on the line.
    EXPECT_EQ(split_lines("a\r\nb\nc\r"), Lines({ "a", "b", "c\r" }));
    EXPECT_EQ(split_lines("a\n"), Lines({ "a", "" }));
}

TEST(BankHelpers, SplitsLinesAtCarriageReturnsAlone)
{
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string_view content;
        Lines lines;
    };
    // A lone carriage return ends a line when more text follows, and two in a row enclose an empty
    // line. As the last character it stays on its line, so "\r" alone is one line, not two.
    const Case cases[] = {
        { "h\ra\rb", { "h", "a", "b" } },
        { "h\ra\r", { "h", "a\r" } },
        { "h\ra\r\nb\n", { "h", "a", "b", "" } },
        { "a\r\rb", { "a", "", "b" } },
        { "\r", { "\r" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(split_lines(c.content), c.lines);
    }
}

TEST(BankText, DecodesUtf16WithAByteOrderMark)
{
    using namespace std::string_literals;
    // The bytes hold NULs and invalid sequences, so a readable name is traced instead.
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // The mark is kept in its UTF-8 form, so the result still starts with one after conversion.
    const std::string bom = "\xEF\xBB\xBF";
    // The s suffix keeps the NUL bytes, which would end a plain C string. In the pair, 3D D8 00 DE
    // is D83D DE00, which combines to U+1F600. Half a pair or a single left-over byte becomes
    // U+FFFD, and a valid "x" after a lone half is not swallowed.
    const Case cases[] = {
        { "little endian",
            "\xFF\xFE"
            "C\0a\0f\0\xE9\0;\0\xAC\x20\n\0"s,
            bom + "Caf\xC3\xA9;\xE2\x82\xAC\n" },
        { "big endian", "\xFE\xFF\0C\0a\0f\0\xE9\0\r\0\n"s, bom + "Caf\xC3\xA9\r\n" },
        { "surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, bom + "\xF0\x9F\x98\x80" },
        { "lone high surrogate", "\xFF\xFE\x3D\xD8x\0"s, bom + "\xEF\xBF\xBDx" },
        { "lone low surrogate", "\xFF\xFE\x00\xDEx\0"s, bom + "\xEF\xBF\xBDx" },
        { "odd last byte", "\xFF\xFEx\0y"s, bom + "x\xEF\xBF\xBD" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_bank_text(c.bytes), c.text);
    }
}

// Choosing the encoding for the whole text would fail here: one lone E9 byte would make all of it
// Windows-1252, and each valid C3 A9 would turn into two characters. Line ends are kept unchanged.
TEST(BankText, DecodesEachLineInItsOwnEncoding)
{
    // Lines of two exports pasted together: UTF-8 and Windows-1252 "Café", with every kind of line end.
    EXPECT_EQ(decode_bank_text("Caf\xC3\xA9\nCaf\xE9\r\nCaf\xC3\xA9\rCaf\xE9 \x80\rCaf\xC3\xA9"),
        "Caf\xC3\xA9\nCaf\xC3\xA9\r\nCaf\xC3\xA9\rCaf\xC3\xA9 \xE2\x82\xAC\rCaf\xC3\xA9");
}

TEST(BankText, ReplacesStrayControlCharactersBySpaces)
{
    using namespace std::string_literals;
    // TABs, carriage returns, line feeds and a byte order mark belong in a bank file. C2 A0 and C2
    // A1 lie just above the C1 range, which ends at C2 9F, and are kept too.
    for (std::string text : { ""s, "a\tb\r\nc\nd\re"s,
             "\xEF\xBB\xBF"
             "Caf\xC3\xA9\xC2\xA0\xC2\xA1"s }) {
        SCOPED_TRACE(text);
        auto checked = clean_bank_text(text);
        ASSERT_TRUE(checked);
        // An unset text means nothing had to change, so the caller can go on with its own copy.
        EXPECT_EQ(checked->text, std::nullopt);
        EXPECT_TRUE(checked->cleaned_lines.empty());
    }
    struct Cleaned {
        std::string text;
        std::string clean;
        std::vector<std::int64_t> lines;
    };
    const Cleaned cleaned[] = {
        { "a\nb\x01"s, "a\nb "s, { 2 } },
        { "a\r\nb\rc\x1A"s, "a\r\nb\rc "s, { 3 } },
        { "a\r\r\x7F"s, "a\r\r "s, { 3 } },
        { "h\nx\0\0\0y"s, "h\nx   y"s, { 2 } },
        // C1 characters take two bytes in UTF-8 and become one space each.
        { "h\nx\xC2\x80y\xC2\x9F"s, "h\nx y "s, { 2 } },
        { "h\n\x0B\x0C\n"s, "h\n  \n"s, { 2 } },
    };
    for (const Cleaned& c : cleaned) {
        SCOPED_TRACE(c.text);
        auto checked = clean_bank_text(c.text);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->text, c.clean);
        EXPECT_EQ(checked->cleaned_lines, c.lines);
    }
    // Two lines in two hundred hold one; three in a hundred and fifty are too many.
    std::string two_in_200;
    std::string three_in_150;
    for (int line = 1; line <= 200; ++line) {
        std::string text = line % 100 != 0 ? "x" : "x\x01";
        two_in_200 += text + (line < 200 ? "\n" : "");
        if (line <= 150)
            three_in_150 += (line == 1 || line % 50 != 0 ? "x" : "x\x01") + std::string(line < 150 ? "\n" : "");
    }
    auto many = clean_bank_text(two_in_200);
    ASSERT_TRUE(many);
    // Single-byte control characters are replaced one for one, so the length stays the same.
    EXPECT_EQ(many->text->size(), two_in_200.size());
    EXPECT_EQ(many->cleaned_lines, (std::vector<std::int64_t> { 100, 200 }));
    struct Refused {
        std::string text;
        std::string message;
    };
    // The first line decides whether the content is a bank file at all, so one control character
    // there refuses it, whatever the rest looks like.
    const std::string first_line = "This file is not a bank export: line 1 holds a control character";
    // Further down the share of affected lines counts, but a single one is tolerated even in a
    // two-line text, as the cases above show. Two of three lines, or three of 150, are refused
    // with both numbers in the message.
    const Refused refused[] = {
        { "\0"s, first_line },
        { "\x0C"s, first_line },
        { "x\xC2\x80\nabc"s, first_line },
        { "x\xC2\x9F"s, first_line },
        { three_in_150, "This file is not a bank export: 3 of its 150 lines hold a control character" },
        { "h\n\x01\n\x02"s, "This file is not a bank export: 2 of its 3 lines hold a control character" },
    };
    for (const Refused& r : refused) {
        // Only the start is traced, since one of these texts is 150 lines long.
        SCOPED_TRACE(r.text.substr(0, 20));
        auto checked = clean_bank_text(r.text);
        // Ends the test before error() is read, which makes sense only on a failed result.
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().code(), "not_a_bank_file");
        EXPECT_TRUE(checked.error().is_validation());
        EXPECT_EQ(checked.error().message(), r.message);
    }
}

TEST(BankText, DecodesWindows1252AndKeepsUtf8)
{
    // In Windows-1252 byte 80 is the euro sign. The "5" is a separate literal so that it is not
    // taken as part of the hex escape.
    EXPECT_EQ(decode_bank_text("Caf\xE9 \x80"
                               "5"),
        "Caf\xC3\xA9 \xE2\x82\xAC"
        "5");
    EXPECT_EQ(decode_bank_text("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // Text that is already UTF-8 passes through unchanged, including its byte order mark.
    EXPECT_EQ(decode_bank_text("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
    // Bytes such as 81 and 8D have no character in Windows-1252, yet the output must still be
    // valid UTF-8, because later steps cut it at character borders.
    EXPECT_TRUE(text::is_valid_utf8(decode_bank_text("\x81\x8D\xFF\xC0\xAF")));
    // These three have the shape of UTF-8 but are not valid: a surrogate encoded on its own
    // (U+D800), '/' written in two bytes instead of one, and U+110000, one past the last code
    // point.
    EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));
    EXPECT_FALSE(text::is_valid_utf8("\xF4\x90\x80\x80"));
}
