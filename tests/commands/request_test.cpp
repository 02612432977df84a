/*
 * Feeds raw request lines to `commands::handle_request` and compares the text it returns, mostly
 * character for character. Some lines come from the shared `hostile_requests` table, which must
 * also match a folder of corpus files byte for byte; others are built in place. Names that no
 * command has go on to an `Operations` object passed by pointer. `EchoOperations` logs each name
 * it is asked for, which shows how far a line got.
 */
#include "commands/request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/hostile_requests.hpp"

// The request reader against hostile lines: every line gets its exact answer, every answer is valid JSON text in
// UTF-8, and nothing a refused line carried is ever run.
namespace {

using hostile_requests::nested_arrays;

class HostileRequest : public ::testing::TestWithParam<hostile_requests::Case> { };

TEST_P(HostileRequest, IsAnsweredExactlyWithValidJson)
{
    const auto& request = GetParam();
    DispatchFixture fixture;
    fixture.exec(hostile_requests::SETUP_SQL);

    auto answer = commands::handle_request(fixture.context(), request.line, request.drop_lines);
    EXPECT_EQ(answer, request.answer);
    // The parser accepts only well-formed UTF-8, so this also checks that no stored byte went out raw.
    if (answer) {
        // `accept` returns false on bad text where `parse` would throw, so a failure can print the
        // answer.
        EXPECT_TRUE(nlohmann::json::accept(*answer)) << *answer;
    }
    EXPECT_EQ(fixture.query<std::int64_t>("SELECT count(*) FROM persons WHERE name = 'Lost'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileRequest, ::testing::ValuesIn(hostile_requests::cases()),
    [](const ::testing::TestParamInfo<hostile_requests::Case>& info) {
        std::string name = info.param.name;
        // GoogleTest parameter names may not hold a dash, so `a-b` becomes `a_b`; entries
        // differing only in that character would clash.
        std::ranges::replace(name, '-', '_');
        return name;
    });

TEST(HostileRequestCorpus, HoldsEveryLineInAFileOfItsName)
{
    // Climbs from tests/commands to tests. The path is fixed at compile time, so the source tree
    // must be there at run time.
    const auto folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus" / "request";
    for (const auto& request : hostile_requests::cases()) {
        SCOPED_TRACE(request.name);
        std::ifstream file(folder / request.name, std::ios::binary);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), request.line);
    }
    // The loop found a file for each entry; equal counts then rule out a file without an entry, as
    // long as entry names differ.
    auto files = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    EXPECT_EQ(static_cast<std::size_t>(files), hostile_requests::cases().size());
}

// Far deeper than any stack would take one frame per level: refused while reading, before anything walks it.
TEST(RequestReader, RefusesSeventyThousandLevelsWithoutRunningOutOfStack)
{
    constexpr std::size_t depth = 70'000;
    const std::string refused
        = R"({"id":null,"ok":false,"error":"invalid request line: nested deeper than 128 arrays and objects"})";
    std::string objects;
    for (std::size_t level = 0; level < depth; ++level)
        objects += R"({"a":)";
    objects += "1" + std::string(depth, '}');

    DispatchFixture fixture;
    // The depth sits in the id, in closed objects under args, and in arrays that are never closed.
    // The last shows that the refusal comes at the limit, not at the end of the text. The id in
    // the answer is null even where id 1 came before the nesting.
    for (const std::string& line : {
             R"({"id":)" + nested_arrays(depth) + R"(,"cmd":"list_persons"})",
             R"({"id":1,"cmd":"get_settings","args":)" + objects + "}",
             R"({"id":1,"cmd":"get_settings","args":)" + std::string(depth, '['),
         }) {
        EXPECT_EQ(commands::handle_request(fixture.context(), line), refused);
    }
}

TEST(RequestReader, AnswersAnAcceptedDropLineWithNothingAndRecordsItsPaths)
{
    DispatchFixture fixture;
    TempDir dropped;
    // Written out as JSON, the path gets its quotes and escapes; raw Windows backslashes would
    // spoil the line.
    std::string line = R"({"drop":[)" + json_value_to_string(nlohmann::json(dropped.path().string())) + "]}";
    EXPECT_EQ(commands::handle_request(fixture.context(), line, commands::DropLines::Accepted), std::nullopt);
    EXPECT_TRUE(fixture.dropped.consume(dropped.path().string()));
}

// Built-in operations of the window served beside the commands: asked only for names no command has, read with
// the same argument reader, answered in the same envelope.
struct EchoOperations final : commands::Operations {
    std::vector<std::string> asked;
    std::optional<commands::Answer> answer(std::string_view name, const args::CommandArgs& arguments) override
    {
        // Logged before the name is judged, so that names refused or not known here show up in
        // `asked` too.
        asked.emplace_back(name);
        // No value means the name is not one of these operations, and the reader answers "not
        // found" itself; a rejection, as for `shell:exit`, becomes the answer.
        if (!name.starts_with("shell:"))
            return std::nullopt;
        if (name != "shell:echo")
            return commands::Answer::rejected_text("Command " + std::string(name) + " not allowed");
        auto text = args::read_argument<std::string>(arguments, name, "text");
        if (!text)
            return commands::Answer::rejected_text(text.error());
        return commands::Answer::success(json_value_to_string(nlohmann::json(*text)));
    }
};

TEST(RequestOperations, NamesNoCommandHasReachTheOperationsOnTheSameRequestPath)
{
    DispatchFixture fixture;
    EchoOperations operations;
    const std::pair<const char*, const char*> cases[] = {
        { R"({"id":7,"cmd":"shell:echo","args":{"text":"hi"}})", R"({"id":7,"ok":true,"value":"hi"})" },
        { R"({"id":"a","cmd":"shell:echo"})",
            R"({"id":"a","ok":false,"error":"invalid args `text` for command `shell:echo`: command shell:echo missing required key text"})" },
        { R"({"cmd":"shell:exit"})", R"({"id":null,"ok":false,"error":"Command shell:exit not allowed"})" },
        { R"({"id":1,"cmd":"no_such_command"})", R"({"id":1,"ok":false,"error":"Command no_such_command not found"})" },
    };
    for (auto [line, answer] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(commands::handle_request(fixture.context(), line, commands::DropLines::Refused, &operations), answer);
    }
    // `no_such_command` is listed because the operations are asked before the reader gives up on a
    // name.
    EXPECT_EQ(
        operations.asked, (std::vector<std::string> { "shell:echo", "shell:echo", "shell:exit", "no_such_command" }));
}

// A line that no command would accept is refused before any operation is asked.
TEST(RequestOperations, RefusedLinesNeverReachTheOperations)
{
    DispatchFixture fixture;
    EchoOperations operations;
    // A null answer marks the line that must succeed: `get_settings` is a command, so it is
    // answered ok without asking the operations, and its value is not compared.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"id":1.5,"cmd":"shell:echo","args":{"text":"hi"}})",
            R"({"id":null,"ok":false,"error":"invalid request id: invalid type: floating point `1.5`, expected an integer, a string or null"})" },
        { R"({"cmd":"shell:echo","cmd":"shell:exit"})",
            R"({"id":null,"ok":false,"error":"invalid request line: duplicate field `cmd`"})" },
        { R"({"id":1,"cmd":"get_settings"})", nullptr },
    };
    for (auto [line, answer] : cases) {
        SCOPED_TRACE(line);
        auto answered = commands::handle_request(fixture.context(), line, commands::DropLines::Refused, &operations);
        if (answer)
            EXPECT_EQ(answered, answer);
        else
            EXPECT_TRUE(answered && answered->find(R"("ok":true)") != std::string::npos) << answered.value_or("");
    }
    EXPECT_TRUE(operations.asked.empty());
}

TEST(RequestOperations, RequestedNameReadsTheCommandNameOnly)
{
    // Only a string under the top-level `cmd` counts, so the `cmd` inside args is passed over. A
    // number, an array at the top or a missing last brace gives no name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { R"({"id":1,"cmd":"shell:update_check"})", "shell:update_check" },
        { R"({"cmd":"get_settings","args":{"cmd":"shell:update_check"}})", "get_settings" },
        { R"({"cmd":5})", std::nullopt },
        { R"(["shell:update_check"])", std::nullopt },
        { R"({"cmd":"shell:update_check")", std::nullopt },
    };
    for (const auto& [line, name] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(commands::requested_name(line), name);
    }
}

}
