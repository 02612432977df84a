#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
