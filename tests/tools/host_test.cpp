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

TEST(TestHost, CompilesInThePinnedSqlite)
{
    EXPECT_STREQ(sqlite3_libversion(), "3.53.2");
}

}
