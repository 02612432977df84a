#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/database.hpp"
#include "db/migrations.hpp"
#include "support/host_run.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(TestHost, AnswersOneLinePerRequestOnANewDataFolder)
{
    TempDir dir;
    auto run = run_host(dir,
        {
            R"({"id":1,"cmd":"get_settings"})",
            "",
            R"({"drop":["/tmp/a.pdf"]})",
            R"({"id":"two","cmd":"update_setting","args":{"key":"theme","value":"dark"}})",
            R"({"id":3,"cmd":"list_everything","args":{}})",
            R"({"id":4,"cmd":"update_setting","args":{"key":"theme"}})",
        });
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0],
        R"({"id":1,"ok":true,"value":{"values":{"last_active_person_id":"1","late_income_shift":"active","late_income_day":"27","savings_rate_mode":"allocated","number_format":"nl-NL","date_format":"DD-MM-YYYY","language":"nl"}}})");
    EXPECT_EQ(run.lines[1], R"({"id":"two","ok":true,"value":null})");
    EXPECT_EQ(run.lines[2], R"({"id":3,"ok":false,"error":"Command list_everything not found"})");
    EXPECT_EQ(run.lines[3],
        R"({"id":4,"ok":false,"error":"invalid args `value` for command `update_setting`: command update_setting missing required key value"})");

    auto connection = db::Connection::open(dir / "data" / "corvanest.db", db::OpenMode::ReadOnly);
    ASSERT_TRUE(connection);
    EXPECT_EQ(db::read_schema_version(*connection).value(), db::LATEST_SCHEMA_VERSION);
}

// Requests are read in large blocks: a line longer than a block, lines that end exactly where a read does, blank
// lines, and a last line without a newline all come out as the lines they are, from a file and through a pipe.
TEST(TestHost, ReadsEveryLineWhateverItsLengthAndWhereverTheReadsEnd)
{
    constexpr std::size_t BLOCK = 1 << 20;
    auto request = [](const std::string& id) { return R"({"id":")" + id + R"(","cmd":"list_persons"})"; };
    const std::string before = R"({"id":")";
    const std::string after = R"(","cmd":"list_persons"})";
    // An id that makes the second line end exactly with the first block, its newline included, and one of three
    // blocks.
    std::string at_block(BLOCK - request("first").size() - 1 - before.size() - after.size() - 1, 'a');
    std::string long_id(3 * BLOCK + 17, 'b');
    std::vector<std::string> ids = { "first", at_block, "after-the-block", long_id, "short", "last" };
    std::string text = request(ids[0]) + "\n" + request(ids[1]) + "\n" + request(ids[2]) + "\n\n   \n" + request(ids[3])
        + "\n" + request(ids[4]) + "\n" + request(ids[5]);
    ASSERT_EQ(text.find(request(ids[2])), BLOCK);

    for (HostInput input : { HostInput::File, HostInput::Pipe }) {
        SCOPED_TRACE(input == HostInput::File ? "from a file" : "through a pipe");
        TempDir dir;
        auto run = run_host_on_text(dir, text, "", input);
        EXPECT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.lines.size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(i);
            std::string start = R"({"id":")" + ids[i] + R"(","ok":true,"value":[)";
            EXPECT_EQ(run.lines[i].substr(0, start.size()), start);
        }
    }
}

TEST(TestHost, CompilesInThePinnedSqlite)
{
    EXPECT_STREQ(sqlite3_libversion(), "3.53.2");
}

}
