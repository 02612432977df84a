#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Text that is not UTF-8 (a database restored from elsewhere can hold any bytes) still makes valid JSON text:
// each ill-formed part becomes one U+FFFD, and everything well-formed around it is kept byte for byte.
namespace {

constexpr const char* FFFD = "\xEF\xBF\xBD";

TEST(JsonWriter, ReplacesEachIllFormedPartOfAStringWithOneReplacementCharacter)
{
    const std::pair<std::string, std::string> cases[] = {
        { "plain", "\"plain\"" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\"" },
        { "\xFF", "\"" + std::string(FFFD) + "\"" },
        { "J\xE9n", "\"J" + std::string(FFFD) + "n\"" },
        // A sequence cut short is one part; the byte that broke it starts afresh.
        { "a\xC3", "\"a" + std::string(FFFD) + "\"" },
        { "\xE2\x82x", "\"" + std::string(FFFD) + "x\"" },
        { "\xF0\x9F\x98", "\"" + std::string(FFFD) + "\"" },
        { "\xE2\x82\xE2\x82\xAC", "\"" + std::string(FFFD) + "\xE2\x82\xAC\"" },
        // Overlong forms, surrogates and code points above U+10FFFF are refused at their first or second byte.
        { "\xC0\xAF", "\"" + std::string(FFFD) + FFFD + "\"" },
        { "\xE0\x80\xAF", "\"" + std::string(FFFD) + FFFD + FFFD + "\"" },
        { "\xED\xA0\x80", "\"" + std::string(FFFD) + FFFD + FFFD + "\"" },
        { "\xF4\x90\x80\x80", "\"" + std::string(FFFD) + FFFD + FFFD + FFFD + "\"" },
        { "\xF8\x88", "\"" + std::string(FFFD) + FFFD + "\"" },
        // Escapes and replacements side by side.
        { "\"\xFF\n\x01\\", "\"\\\"" + std::string(FFFD) + "\\n\\u0001\\\\\"" },
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::string out;
        JsonWriter(out).write_string(text);
        EXPECT_EQ(out, written);
        EXPECT_TRUE(nlohmann::json::accept(out)) << out;
    }
}

// Long plain runs are passed over several bytes at a time, so every kind of byte that is not plain is tried at
// every place of a run longer than two such steps: it must come out as it does on its own.
TEST(JsonWriter, FindsEveryByteToEscapeOrCheckWhereverItSitsInALongText)
{
    const std::pair<std::string, std::string> bytes[] = {
        { std::string(1, '\0'), "\\u0000" },
        { "\x1F", "\\u001f" },
        { "\n", "\\n" },
        { "\"", "\\\"" },
        { "\\", "\\\\" },
        { " ", " " },
        { "\x7F", "\x7F" },
        { "\xC3\xA9", "\xC3\xA9" },
        { "\xE2\x82\xAC", "\xE2\x82\xAC" },
        { "\xFF", FFFD },
        { "\xE2\x82", FFFD },
    };
    for (const auto& [text, written] : bytes) {
        for (std::size_t at = 0; at <= 20; ++at) {
            SCOPED_TRACE(testing::PrintToString(text) + " at " + std::to_string(at));
            std::string before(at, 'a');
            std::string after(20 - at, 'z');
            std::string out;
            JsonWriter(out).write_string(before + text + after);
            EXPECT_EQ(out, "\"" + before + written + after + "\"");
        }
    }
}

struct Part {
    std::int64_t id;
    std::optional<std::int64_t> parent_id;
    bool done;
    std::vector<std::int64_t> ids;
};

struct Holder {
    std::uint32_t count;
    std::optional<std::string> label;
    std::vector<Part> parts;
};

}

template <> struct record::Description<Part> {
    static constexpr std::string_view name = "Part";
    static constexpr auto fields = std::make_tuple(required("id", &Part::id), optional("parent_id", &Part::parent_id),
        required("done", &Part::done), required("ids", &Part::ids));
};

template <> struct record::Description<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr auto fields = std::make_tuple(
        required("count", &Holder::count), optional("label", &Holder::label), required("parts", &Holder::parts));
};

namespace {

// Records write every field, members in their order, separated once, whatever the kind and size of their values
// and however deep they nest.
TEST(JsonWriter, WritesRecordsMemberByMemberAtEveryDepth)
{
    constexpr auto least = std::numeric_limits<std::int64_t>::min();
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    const std::pair<Holder, std::string> cases[] = {
        { Holder { .count = 0, .label = std::nullopt, .parts = {} }, R"({"count":0,"label":null,"parts":[]})" },
        { Holder { .count = std::numeric_limits<std::uint32_t>::max(), .label = "a\"b", .parts = {} },
            R"({"count":4294967295,"label":"a\"b","parts":[]})" },
        { Holder { .count = 2,
              .label = "",
              .parts = { Part { .id = least, .parent_id = most, .done = true, .ids = { -1, 0, 10 } },
                  Part { .id = -7, .parent_id = std::nullopt, .done = false, .ids = {} } } },
            R"({"count":2,"label":"","parts":[{"id":-9223372036854775808,"parent_id":9223372036854775807,)"
            R"("done":true,"ids":[-1,0,10]},{"id":-7,"parent_id":null,"done":false,"ids":[]}]})" },
    };
    for (const auto& [value, written] : cases) {
        SCOPED_TRACE(written);
        EXPECT_EQ(to_json_text(value), written);
        EXPECT_EQ(to_json_text(std::vector { value, value }), "[" + written + "," + written + "]");
    }
}

TEST(JsonWriter, ReplacesInvalidTextInJsonValuesAndMemberNamesToo)
{
    nlohmann::json value = { { "name", "J\xE9n" } };
    EXPECT_EQ(to_json_text(value), "{\"name\":\"J" + std::string(FFFD) + "n\"}");
    EXPECT_EQ(json_value_to_string(value), "{\"name\":\"J" + std::string(FFFD) + "n\"}");

    std::vector<std::pair<std::string, std::string>> settings = { { "k\xC0", "v\xFF" } };
    EXPECT_EQ(to_json_text(JsonMembers<std::string> { settings }),
        "{\"k" + std::string(FFFD) + "\":\"v" + std::string(FFFD) + "\"}");
}

}
