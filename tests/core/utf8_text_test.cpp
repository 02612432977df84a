// The one UTF-8 decoder and encoder: what is well-formed, and how ill-formed bytes become replacement characters, one
// per maximal subpart, as the Unicode standard recommends (its own example is the first case).

#include "core/utf8_text.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string R = "\xEF\xBF\xBD";

struct Replaced {
    std::string bytes;
    std::string text;
};

TEST(Utf8Text, EachMaximalIllFormedStretchBecomesOneReplacementCharacter)
{
    const std::vector<Replaced> cases = {
        // The standard's example: F1 80 80 is one stretch, E1 80 another, C2 a third; 80 and BF stray bytes.
        { "a\xF1\x80\x80\xE1\x80\xC2"
          "b\x80"
          "c\x80\xBF"
          "d",
            "a" + R + R + R + "b" + R + "c" + R + R + "d" },
        { "caf\xE2\x82", "caf" + R },
        { "caf\xE2\x82/x", "caf" + R + "/x" },
        { "\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC" },
        { "\xF0\x9F\x98", R },
        { "\xFF", R },
        { "\x80\x80", R + R },
        // Bytes no sequence can start with, overlong forms, surrogates and values above U+10FFFF: the lead byte
        // alone is the stretch, and each byte after it is one more.
        { "\xC0\xAF", R + R },
        { "\xE0\x80\xAF", R + R + R },
        { "\xED\xA0\x80", R + R + R },
        { "\xF4\x90\x80\x80", R + R + R + R },
        { "\xF8\x88\x80\x80\x80", R + R + R + R + R },
        // Well-formed text, at the edges of each length, is left as it is.
        { "", "" },
        { "plain / text", "plain / text" },
        { "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
            "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF" },
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.bytes));
        EXPECT_EQ(text::replace_invalid_utf8(one.bytes), one.text);
        EXPECT_EQ(text::path_text(std::filesystem::path("/data/" + one.bytes)), "/data/" + one.text);
        EXPECT_EQ(text::is_valid_utf8(one.bytes), one.bytes == one.text);
    }
}

TEST(Utf8Text, DecodesCodePointsAndSpansTheIllFormedStretch)
{
    struct Decoded {
        std::string bytes;
        char32_t value;
        std::size_t length;
        bool well_formed;
    };
    const std::vector<Decoded> cases = {
        { "A", U'A', 1, true },
        { "\xC3\xA9", U'\u00E9', 2, true },
        { "\xE2\x82\xAC", U'\u20AC', 3, true },
        { "\xF0\x9D\x84\x9E", U'\U0001D11E', 4, true },
        { "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true },
        { "\xE2\x82", U'\uFFFD', 2, false },
        { "\xE2\x82x", U'\uFFFD', 2, false },
        { "\xF0\x9F\x98", U'\uFFFD', 3, false },
        { "\xED\xA0\x80", U'\uFFFD', 1, false },
        { "\xBF", U'\uFFFD', 1, false },
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(testing::PrintToString(one.bytes));
        auto decoded = text::decode_utf8(one.bytes, 0);
        EXPECT_EQ(decoded.value, one.value);
        EXPECT_EQ(decoded.length, one.length);
        EXPECT_EQ(decoded.well_formed, one.well_formed);
    }
}

// Each length's first and last code point is written with that many bytes, and reads back as itself.
TEST(Utf8Text, EncodesEachLengthUpToItsLastCodePoint)
{
    struct Encoded {
        char32_t value;
        std::string bytes;
    };
    const std::vector<Encoded> cases = {
        { U'\0', std::string(1, '\0') },
        { U'\x7F', "\x7F" },
        { U'\x80', "\xC2\x80" },
        { U'\u07FF', "\xDF\xBF" },
        { U'\u0800', "\xE0\xA0\x80" },
        { U'\uFFFD', R },
        { U'\uFFFF', "\xEF\xBF\xBF" },
        { U'\U00010000', "\xF0\x90\x80\x80" },
        { U'\U0010FFFF', "\xF4\x8F\xBF\xBF" },
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(testing::PrintToString(static_cast<std::uint32_t>(one.value)));
        std::string out = "x";
        text::append_utf8(out, one.value);
        EXPECT_EQ(out, "x" + one.bytes);
        auto decoded = text::decode_utf8(one.bytes, 0);
        EXPECT_TRUE(decoded.well_formed);
        EXPECT_EQ(decoded.value, one.value);
        EXPECT_EQ(decoded.length, one.bytes.size());
    }
}

}
