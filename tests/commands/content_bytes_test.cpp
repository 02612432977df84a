#include "commands/content_bytes.hpp"

#include <random>
#include <regex>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/request.hpp"
#include "core/json_writer.hpp"
#include "support/dispatch.hpp"

namespace {

using nlohmann::json;

// The arguments the general reader gives for the text, with the lifted bytes put back as the array they were.
json restored(const commands::LiftedRequest& lifted)
{
    json request = json::parse(lifted.text);
    EXPECT_EQ(request["args"]["bytes"], json::array());
    request["args"]["bytes"] = json(lifted.bytes);
    return request;
}

TEST(ContentBytes, LiftGivesWhatTheGeneralReaderGives)
{
    const std::vector<std::string> lifted_texts = {
        R"({"id":1,"cmd":"create_document","args":{"personId":1,"bytes":[37,80,68,70],"title":"t"}})",
        R"({"args":{"bytes":[0,255,10]},"cmd":"create_document"})",
        R"(  { "cmd" : "create_document" , "args" : { "bytes" : [ 1 , 2 ,3, 200 ] , "x": {"bytes":[999]} } , "id":"a\"b" } )",
        "{\"cmd\":\"create_document\",\"args\":{\"title\":\"x\\\"],\\\"bytes\\\":[7]\",\"bytes\":[\n9\t,\r8]}}",
        R"({"cmd":"create_document","args":{"bytes":[]}})",
        R"({"cmd":"create_document","args":{"nested":[[1,{"a":"]"}]],"bytes":[100],"last":null}})",
        // Keys and the name are read as the general reader reads them, escapes and all.
        R"({"cmd":"create_document","args":{"byt\u0065s":[1,2]}})",
        R"({"cmd":"create_docum\u0065nt","args":{"bytes":[1]}})",
        R"({"\u0061rgs":{"bytes":[5]},"\u0063md":"create_document"})",
        R"({"cmd":"create_document","args":{"caf\u00e9":1,"t\"itle":"x","bytes":[3]}})",
    };
    for (const auto& text : lifted_texts) {
        SCOPED_TRACE(text);
        auto lifted = commands::lift_content_bytes(text);
        ASSERT_TRUE(lifted);
        EXPECT_EQ(restored(*lifted), json::parse(text));
    }

    const std::vector<std::string> general_texts = {
        R"({"cmd":"create_tag","args":{"bytes":[1]}})",
        R"({"cmd":"create_document","args":{"bytes":[256]}})",
        R"({"cmd":"create_document","args":{"bytes":[1.5]}})",
        R"({"cmd":"create_document","args":{"bytes":[1e2]}})",
        R"({"cmd":"create_document","args":{"bytes":[-0]}})",
        R"({"cmd":"create_document","args":{"bytes":[01]}})",
        R"({"cmd":"create_document","args":{"bytes":[1000]}})",
        R"({"cmd":"create_document","args":{"bytes":[1,]}})",
        R"({"cmd":"create_document","args":{"bytes":["1"]}})",
        R"({"cmd":"create_document","args":{"bytes":null}})",
        R"({"cmd":"create_document","args":{"bytes":[1],"bytes":[2]}})",
        R"({"cmd":"create_document","args":{"bytes":[1],"byt\u0065s":[2]}})",
        R"({"cmd":"create_document","args":{"b\xytes":[1]}})",
        R"({"cmd":"create_document","args":{"bytes\u00":[1]}})",
        R"({"cmd":"create_document","args":{"bytes":[1]},"args":{}})",
        R"({"cmd":"create_document","cmd":"create_document","args":{"bytes":[1]}})",
        R"({"\u0063md":"create_tag","cmd":"create_document","args":{"bytes":[1]}})",
        R"({"cmd":"create_document","args":[1]})",
        R"({"cmd":"create_document","args":{}})",
        R"({"args":{"bytes":[1]}})",
        R"([{"cmd":"create_document","args":{"bytes":[1]}}])",
        R"({"cmd":"create_document","args":{"bytes":[1])",
    };
    for (const auto& text : general_texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(commands::lift_content_bytes(text));
    }
}

// Random arrays with every element length and random white space, including elements at the very end of the text
// where fewer than four bytes are left to read.
TEST(ContentBytes, LiftReadsRandomArraysAsTheGeneralReaderDoes)
{
    std::mt19937 random(7);
    const std::vector<std::string> spaces = { "", "", "", " ", "\n", "\t ", "\r\n" };
    for (int round = 0; round < 200; ++round) {
        std::string array = "[";
        std::size_t count = random() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            array += spaces[random() % spaces.size()];
            array += std::to_string(random() % 3 == 0 ? random() % 10 : random() % 256);
            array += spaces[random() % spaces.size()];
            if (i + 1 < count)
                array += ',';
        }
        array += "]";
        for (const auto& text : { R"({"cmd":"create_document","args":{"bytes":)" + array + "}}",
                 R"({"args":{"bytes":)" + array + R"(},"cmd":"create_document"})" }) {
            SCOPED_TRACE(text);
            auto lifted = commands::lift_content_bytes(text);
            ASSERT_TRUE(lifted);
            EXPECT_EQ(restored(*lifted), json::parse(text));
        }
    }
}

// Long runs of digits and commas, as the page writes its arrays, are read many elements at a time: every length of
// run, with the array ending anywhere in a block and now and then a white space breaking a run.
TEST(ContentBytes, LiftReadsLongPlainArraysAsTheGeneralReaderDoes)
{
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::string array = "[";
        std::size_t count = random() % 700;
        for (std::size_t i = 0; i < count; ++i) {
            if (random() % 150 == 0)
                array += random() % 2 ? " " : "\n";
            array += std::to_string(random() % 3 == 0 ? random() % 10 : random() % 256);
            if (i + 1 < count)
                array += ',';
        }
        array += "]";
        std::string text = R"({"cmd":"create_document","args":{"bytes":)" + array + "}}";
        SCOPED_TRACE(text);
        auto lifted = commands::lift_content_bytes(text);
        ASSERT_TRUE(lifted);
        EXPECT_EQ(restored(*lifted), json::parse(text));
    }
}

// An element that is not a plain byte number leaves the array to the general reader wherever it stands in a long
// run: at its start, at the edges of a block of the text, and at its end.
TEST(ContentBytes, LiftLeavesLongArraysWithAnyOtherElementToTheGeneralReader)
{
    const std::vector<std::string> elements = { "01", "00", "256", "999", "1000", "", "1.5", "2e1", "-1", "\"7\"" };
    for (const auto& element : elements) {
        for (std::size_t at : { 0, 1, 15, 16, 17, 30, 63, 64, 65, 150, 299 }) {
            std::string array = "[";
            for (std::size_t i = 0; i < 300; ++i) {
                array += i == at ? element : std::to_string((i * 37) % 256);
                if (i + 1 < 300)
                    array += ',';
            }
            array += "]";
            std::string text = R"({"cmd":"create_document","args":{"bytes":)" + array + "}}";
            SCOPED_TRACE(text);
            EXPECT_FALSE(commands::lift_content_bytes(text));
        }
    }
}

// The two stores may create their documents in different seconds.
std::string without_creation_time(std::string answer)
{
    return std::regex_replace(answer, std::regex(R"("created_at":"[^"]*")"), R"("created_at":"")");
}

// Lifted or not, a request is answered exactly alike, refusals included.
TEST(ContentBytes, RequestsAnswerTheSameWithAndWithoutTheLift)
{
    const std::vector<std::string> arguments = {
        R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":[37,80,68,70]})",
        R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":[]})",
        R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":[256]})",
        R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":[1,-0,2]})",
        R"({"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":[1]})",
        R"({"personId":1,"title":5,"originalFilename":"a.bin","mimeType":"x","bytes":[1]})",
        R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","byt\u0065s":[37,80,68,70]})",
        R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":[1],"byt\u0065s":[2]})",
    };
    DispatchFixture general;
    DispatchFixture lifted;
    TempDir data_general;
    TempDir data_lifted;
    general.app.data_dir = data_general.path();
    lifted.app.data_dir = data_lifted.path();
    for (const auto& args : arguments) {
        SCOPED_TRACE(args);
        auto expected = general.call("create_document", args);
        auto answer = commands::handle_request(lifted.context(), R"({"cmd":"create_document","args":)" + args + "}");
        ASSERT_TRUE(answer);
        EXPECT_EQ(without_creation_time(*answer), without_creation_time(R"({"id":null,)" + expected.substr(1)));
    }
    // A request whose rest does not parse is answered by the general reader, wording and all.
    auto text = std::string(R"({"cmd":"create_document","args":{"bytes":[1],"title":tru}})");
    ASSERT_TRUE(commands::lift_content_bytes(text));
    auto document = args::JsonDocument::parse(text);
    ASSERT_FALSE(document);
    EXPECT_EQ(commands::handle_request(lifted.context(), text),
        R"({"id":null,"ok":false,"error":)" + json("invalid request line: " + document.error()).dump() + "}");
}

TEST(ContentBytes, WritesEveryByteValueAsItsNumber)
{
    commands::ContentBytes content;
    for (int value = 0; value < 256; ++value)
        content.bytes.push_back(static_cast<std::uint8_t>(value));
    // Long enough to cross the writer's chunks several times.
    for (int i = 0; i < 100'000; ++i)
        content.bytes.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(to_json_text(content), json(content.bytes).dump());
    EXPECT_EQ(to_json_text(commands::ContentBytes {}), "[]");
}

// The arguments the general reader gives for the text, with the lifted bank file put back as the string it was.
json restored_text(const commands::LiftedText& lifted)
{
    json request = json::parse(lifted.text);
    EXPECT_EQ(request["args"]["csvContent"], "");
    request["args"]["csvContent"] = lifted.content;
    return request;
}

TEST(LiftedBankText, LiftGivesWhatTheGeneralReaderGives)
{
    const std::vector<std::string> lifted_texts = {
        R"({"id":1,"cmd":"parse_csv","args":{"personId":1,"csvContent":"\"Datum\";\"Naam\"\r\n\"20240115\";\"Jumbo\"\n"}})",
        R"({"args":{"csvContent":""},"cmd":"parse_csv"})",
        R"( { "cmd" : "parse_csv" , "args" : { "csvContent" : "a\\b\/c\td\be\ff" , "x": {"csvContent":1} } } )",
        "{\"cmd\":\"parse_csv\",\"args\":{\"note\":\"x\\\"],\\\"csvContent\\\":7\",\"csvContent\":\"caf\xC3\xA9 "
        "\xE2\x82\xAC \xF0\x9F\x92\xB6\x7F\"}}",
        R"({"cmd":"parse_csv","args":{"nested":[[1,{"a":"]"}]],"csvContent":"last\\","last":null}})",
        R"({"cmd":"parse_csv","args":{"csv\u0043ontent":"a"}})",
        R"({"cmd":"parse_cs\u0076","args":{"csvContent":"a"}})",
    };
    for (const auto& text : lifted_texts) {
        SCOPED_TRACE(text);
        auto lifted = commands::lift_csv_content(text);
        ASSERT_TRUE(lifted);
        EXPECT_EQ(restored_text(*lifted), json::parse(text));
    }

    const std::vector<std::string> general_texts = {
        R"({"cmd":"create_tag","args":{"csvContent":"a"}})",
        R"({"cmd":"parse_csv","args":{"csvContent":"caf\u00e9"}})",
        R"({"cmd":"parse_csv","args":{"csvContent":"\ud83d\udcb6"}})",
        R"({"cmd":"parse_csv","args":{"csvContent":"a\x"}})",
        "{\"cmd\":\"parse_csv\",\"args\":{\"csvContent\":\"a\x01\"}}",
        "{\"cmd\":\"parse_csv\",\"args\":{\"csvContent\":\"a\nb\"}}",
        "{\"cmd\":\"parse_csv\",\"args\":{\"csvContent\":\"\xC3\"}}",
        "{\"cmd\":\"parse_csv\",\"args\":{\"csvContent\":\"\xED\xA0\x80\"}}",
        "{\"cmd\":\"parse_csv\",\"args\":{\"csvContent\":\"\xC0\xAF\"}}",
        R"({"cmd":"parse_csv","args":{"csvContent":"a)",
        R"({"cmd":"parse_csv","args":{"csvContent":1}})",
        R"({"cmd":"parse_csv","args":{"csvContent":null}})",
        R"({"cmd":"parse_csv","args":{"csvContent":"a","csvContent":"b"}})",
        R"({"cmd":"parse_csv","args":{"csvContent":"a","csv\u0043ontent":"b"}})",
        R"({"cmd":"parse_csv","args":{"csvContent":"a"},"args":{}})",
        R"({"cmd":"parse_csv","cmd":"parse_csv","args":{"csvContent":"a"}})",
        R"({"cmd":"parse_csv","args":["a"]})",
        R"({"args":{"csvContent":"a"}})",
    };
    for (const auto& text : general_texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(commands::lift_csv_content(text));
    }
}

// A bank file's text is read many bytes at a time between the characters that need a look: texts of every length up
// to a few blocks, with escapes, multi-byte characters and the string's end at every place in a block, read as the
// general reader reads them; and a control character or a broken sequence at any place leaves them to it.
TEST(LiftedBankText, LiftReadsLongRandomTextsAsTheGeneralReaderDoes)
{
    std::mt19937 random(11);
    const std::vector<std::string> pieces = { "a", "Jumbo", ";", " ", "\\\"", "\\\\", "\\n", "\\r\\n", "\\t", "\\/",
        "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x92\xB6", "0123456789abcdef" };
    const std::vector<std::string> refused = { "\x01", "\x1f", "\xC3", "\xC0\xAF", "\xFF", "\\x", "\\u0041" };
    for (int round = 0; round < 400; ++round) {
        std::string content;
        // Where one piece ends and the next begins: the places where a wrong character is all that is wrong.
        std::vector<std::size_t> boundaries { 0 };
        std::size_t count = random() % 24;
        for (std::size_t i = 0; i < count; ++i) {
            content += pieces[random() % pieces.size()];
            boundaries.push_back(content.size());
        }
        std::string text = R"({"cmd":"parse_csv","args":{"csvContent":")" + content + R"(","personId":1}})";
        SCOPED_TRACE(text);
        auto lifted = commands::lift_csv_content(text);
        ASSERT_TRUE(lifted);
        EXPECT_EQ(restored_text(*lifted), json::parse(text));

        auto at = boundaries[random() % boundaries.size()];
        auto spoiled = content.substr(0, at) + refused[random() % refused.size()] + content.substr(at);
        std::string spoiled_text = R"({"cmd":"parse_csv","args":{"csvContent":")" + spoiled + R"("}})";
        SCOPED_TRACE(spoiled_text);
        EXPECT_FALSE(commands::lift_csv_content(spoiled_text));
    }
}

// The text of a string's content, `length` bytes of varied letters; with `doubled`, every sixteenth pair of bytes
// is an escaped backslash instead.
std::string filler(std::size_t length, bool doubled)
{
    std::string text;
    while (text.size() < length) {
        if (doubled && text.size() % 16 == 14 && length - text.size() >= 2)
            text += "\\\\";
        else
            text += static_cast<char>('a' + text.size() % 26);
    }
    return text;
}

// What a bank file's text may hold, at every place around the edges of the reader's blocks of 16 and 64 bytes in the
// first few blocks, and with the string ending right after it or a little or a block later: every escape, an escaped
// backslash before an escaped quote and before the closing one, characters of several bytes beside escapes; and
// what is left to the general reader (a \u escape, an escape it does not know, a control character, ill-formed
// UTF-8), which is never lifted. A processor that unescapes whole blocks at once leaves a block to the sixteen-byte
// way only where the block holds something it does not take, such as two backslashes in a row: the text with an
// escaped backslash every sixteen bytes goes that way throughout.
TEST(LiftedBankText, EscapesAtEveryPlaceOfABlockReadAsTheGeneralReaderReadsThem)
{
    const std::vector<std::string> lifted_marks
        = { "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\r\\n", "\\\"\\\"", "\\\\\\\"", "\\\\\\\\",
              "\xC3\xA9\\\"", "\\\"\xE2\x82\xAC", "\\\\\xF0\x9F\x92\xB6", "\xF0\x9F\x92\xB6\\n", "\x7F\\t" };
    const std::vector<std::string> general_marks = { "\\u0041", "\\x", "\\\xC3\xA9", "\x01", "\x1f", "\t", "\xC3",
        "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xC3\xA9\xA9" };
    for (bool doubled : { false, true }) {
        for (std::size_t at = 0; at <= 160; ++at) {
            for (std::size_t after : { 0, 1, 17, 70, 100 }) {
                const std::string before = filler(at, doubled);
                const std::string rest = filler(after, doubled);
                for (const auto& mark : lifted_marks) {
                    std::string text = R"({"cmd":"parse_csv","args":{"csvContent":")" + before + mark + rest
                        + (after == 70 ? R"("}})" : R"(","personId":1}})");
                    auto lifted = commands::lift_csv_content(text);
                    ASSERT_TRUE(lifted) << text;
                    ASSERT_EQ(restored_text(*lifted), json::parse(text)) << text;
                }
                for (const auto& mark : general_marks) {
                    std::string text = R"({"cmd":"parse_csv","args":{"csvContent":")" + before + mark + rest + R"("}})";
                    ASSERT_FALSE(commands::lift_csv_content(text)) << text;
                }
            }
        }
    }
    // The escaped backslash before the closing quote, with the closing quote at every place of a few blocks.
    for (bool doubled : { false, true }) {
        for (std::size_t at = 0; at <= 200; ++at) {
            std::string text = R"({"cmd":"parse_csv","args":{"csvContent":")" + filler(at, doubled) + R"(\\"}})";
            auto lifted = commands::lift_csv_content(text);
            ASSERT_TRUE(lifted) << text;
            ASSERT_EQ(restored_text(*lifted), json::parse(text)) << text;
        }
    }
}

// The staged rows of a batch as the page reads them, without what differs between two stagings of one file.
std::string staged_rows_of(DispatchFixture& fixture, const std::string& answer)
{
    auto value = json::parse(answer)["value"];
    auto batch = value["batch_id"].get<std::string>();
    auto rows = json::parse(fixture.call("get_staged_rows", json { { "batchId", batch } }.dump()))["value"];
    for (auto& row : rows) {
        row.erase("id");
        row.erase("batch_id");
    }
    return value["detected_bank"].dump() + rows.dump();
}

// Lifted or not, a bank file is staged and refused exactly alike.
TEST(LiftedBankText, RequestsAnswerTheSameWithAndWithoutTheLift)
{
    const std::string header = R"x("Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";)x"
                               R"x("Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag")x";
    const std::string row = "\"20240115\";\"Caf\xC3\xA9 \\ Bar\";\"NL01\";\"NL02\";\"BA\";\"Af\";\"3,50\";"
                            "\"Betaalautomaat\";\"Naam: Caf\xC3\xA9 \xE2\x82\xAC Omschrijving: x\";\"1,00\";\"\"";
    std::string escaped = json(header + "\n" + row).dump();
    for (auto at = escaped.find("\xC3\xA9"); at != std::string::npos; at = escaped.find("\xC3\xA9"))
        escaped.replace(at, 2, "\\u00e9");
    // As the page writes them (quotes, backslashes and line ends escaped, the rest as it is), with a \u escape,
    // with a control character, without rows, and no text at all.
    const std::vector<std::string> contents = {
        json(header + "\r\n" + row + "\r\n" + row + "\r").dump(),
        escaped,
        json(header + "\n\x01").dump(),
        json(header).dump(),
        "5",
    };
    DispatchFixture general;
    DispatchFixture lifted;
    for (const auto& content : contents) {
        SCOPED_TRACE(content);
        std::string arguments = R"({"personId":1,"csvContent":)" + content + "}";
        auto document = args::JsonDocument::parse(arguments);
        ASSERT_TRUE(document);
        auto expected = commands::dispatch(
            general.context(), "parse_csv", args::CommandArgs::json((*document)->root(), document->get()));
        ASSERT_TRUE(expected);
        auto answer = lifted.call("parse_csv", arguments);
        if (!expected->ok) {
            EXPECT_EQ(answer, R"({"ok":false,"error":)" + expected->json + "}");
            continue;
        }
        EXPECT_EQ(staged_rows_of(lifted, answer), staged_rows_of(general, R"({"value":)" + expected->json + "}"));
    }
}

}
