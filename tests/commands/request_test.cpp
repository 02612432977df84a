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
        EXPECT_TRUE(nlohmann::json::accept(*answer)) << *answer;
    }
    EXPECT_EQ(fixture.query<std::int64_t>("SELECT count(*) FROM persons WHERE name = 'Lost'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileRequest, ::testing::ValuesIn(hostile_requests::cases()),
    [](const ::testing::TestParamInfo<hostile_requests::Case>& info) {
        std::string name = info.param.name;
        std::ranges::replace(name, '-', '_');
        return name;
    });

TEST(HostileRequestCorpus, HoldsEveryLineInAFileOfItsName)
{
    const auto folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus" / "request";
    for (const auto& request : hostile_requests::cases()) {
        SCOPED_TRACE(request.name);
        std::ifstream file(folder / request.name, std::ios::binary);
        ASSERT_TRUE(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), request.line);
    }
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
    std::string line = R"({"drop":[)" + json_value_to_string(nlohmann::json(dropped.path().string())) + "]}";
    EXPECT_EQ(commands::handle_request(fixture.context(), line, commands::DropLines::Accepted), std::nullopt);
    EXPECT_TRUE(fixture.dropped.consume(dropped.path().string()));
}

}
