#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

// Bank downloads as they come from the banks' sites, staged through the dispatcher: the banks' other languages,
// the forms of their descriptions, and texts with a stray unreadable character.
namespace {

using nlohmann::json;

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

std::string joined(const std::string& header, const std::vector<std::string>& lines, const std::string& end)
{
    std::string content = header;
    for (const std::string& line : lines)
        content += end + line;
    return content;
}

class BankTexts : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        f.exec(R"(
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1);
        )");
    }

    std::string stage_answer(const std::string& content)
    {
        return f.call("parse_csv", json { { "personId", 1 }, { "csvContent", content } }.dump());
    }

    json stage(const std::string& content) { return answer_value(stage_answer(content)); }

    json rows(const std::string& batch)
    {
        return answer_value(f.call("get_staged_rows", json { { "batchId", batch } }.dump()));
    }

    // The staged rows without the ids that differ between two stagings of the same lines.
    json rows_as_read(const json& staged)
    {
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
    json dutch = rows_as_read(stage(joined(RABOBANK_HEADER_NL, RABOBANK_ROWS, "\n")));
    ASSERT_EQ(dutch.size(), 3u);
    EXPECT_EQ(dutch[0]["parsed_date"], "2024-03-01");
    EXPECT_EQ(dutch[0]["parsed_amount"], 44298);
    EXPECT_EQ(dutch[0]["suggested_flow_type"], "inflow");
    EXPECT_EQ(dutch[1]["suggested_flow_type"], "outflow");
    EXPECT_EQ(dutch[2]["parsed_amount"], 121000);
    EXPECT_EQ(dutch[2]["suggested_flow_type"], "outflow");
    EXPECT_EQ(dutch[2]["counter_account"], "NL33ABNA0417164300");

    struct Case {
        const char* name;
        std::string content;
    };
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

}
