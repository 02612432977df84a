#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/database.hpp"
#include "support/temp_dir.hpp"

namespace {

struct HostRun {
    std::vector<std::string> lines;
    int exit_code;
};

// Runs the built test host on the given input lines and collects its output lines.
HostRun run_host(const TempDir& dir, const std::vector<std::string>& input, const std::string& options = "")
{
    auto input_path = dir / "input.jsonl";
    {
        std::ofstream out(input_path);
        for (const auto& line : input)
            out << line << '\n';
    }
    std::string command = std::string(TARNOVELLE_HOST_PATH) + " --data-dir '" + (dir / "data").string() + "' " + options
        + " < '" + input_path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    HostRun run { {}, -1 };
    if (!pipe)
        return run;
    char buffer[65536];
    std::string output;
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(output.substr(start, end - start));
    return run;
}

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
    EXPECT_EQ(db::read_schema_version(*connection).value(), 24);
}

TEST(TestHost, CompilesInThePinnedSqlite)
{
    EXPECT_STREQ(sqlite3_libversion(), "3.53.2");
}

}
