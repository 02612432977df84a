// Every built tool answers "--help" with its usage and refuses an argument that looks like an option it does not
// know, before it writes anything: a mistyped command line must never become a file or folder of that name.

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checked_tools.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

class ToolArguments : public ::testing::TestWithParam<CheckedTool> {
protected:
    ProgramRun run(const std::vector<std::string>& arguments)
    {
        return run_program(GetParam().path, arguments, cwd.path(), tmp.path(), capture.path());
    }

    void expect_nothing_created()
    {
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "in the working folder";
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "in the temporary folder";
    }

    TempDir cwd;
    TempDir tmp;
    TempDir capture;
};

TEST_P(ToolArguments, HelpPrintsTheUsageAndEndsWell)
{
    auto answered = run({ "--help" });
    EXPECT_EQ(answered.exit_code, 0) << answered.err;
    EXPECT_TRUE(answered.out.starts_with("usage: " + std::string(GetParam().name))) << answered.out;
    EXPECT_EQ(answered.err, "");
    expect_nothing_created();
}

TEST_P(ToolArguments, AnUnknownOptionIsRefusedBeforeAnythingIsWritten)
{
    // Where a folder, a file or a count would go as well as on its own.
    const std::vector<std::vector<std::string>> refused = {
        { "--bogus" },
        { "-x" },
        { "--help/corvanest.db" },
        { "--data-dir", "--bogus" },
        { "--bogus", "out.cpp", "blobs" },
        { "ledger", "--bogus" },
    };
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments.front() + " " + arguments.back());
        auto answered = run(arguments);
        EXPECT_NE(answered.exit_code, 0);
        EXPECT_NE(answered.exit_code, -1) << "ended by a signal or never started";
        EXPECT_NE(answered.err.find("usage: " + std::string(GetParam().name)), std::string::npos) << answered.err;
        EXPECT_EQ(answered.out, "");
        expect_nothing_created();
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltTools, ToolArguments, ::testing::ValuesIn(CHECKED_TOOLS),
    [](const ::testing::TestParamInfo<CheckedTool>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}
