/*
 * Checks the text helpers on white space, matching keys, hexadecimal, integers and written dates,
 * mainly through tables of input and expected result. The white space tests come first because
 * trimming, matching keys and integer parsing are all expected to treat the same Unicode
 * characters as blank. Matching keys are also computed by a second function that goes through ICU,
 * and both must agree. Inputs at the edges of a range or encoding show what is refused or kept
 * unchanged.
 */
#include "core/text_helpers.hpp"

#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct TextCase {
    std::string input;
    std::string expected;
};

// ---- White space ----

TEST(TextHelpersWhiteSpace, KnowsTheWhiteSpaceCodePoints)
{
    // U+2000, U+2005 and U+200A stand for the whole run from U+2000 to U+200A; the count in the
    // next test covers the members left out here.
    const std::vector<char32_t> white_space { U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
        U'\u2000', U'\u2005', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000' };
    // Zero-width and format characters look like nothing but are not white space.
    const std::vector<char32_t> not_white_space { U'\0', U'\b', U'\x0E', U'\x1F', U'!', U'a', U'\u00AD', U'\u180E',
        U'\u200B', U'\u200D', U'\u2060', U'\uFEFF', U'\uFFFD', U'\U0010FFFF', char32_t { 0x110000 } };
    for (char32_t code_point : white_space) {
        // Cast to an integer so that the trace shows the code point as a number; a char32_t cannot
        // be streamed to a narrow stream in C++20.
        SCOPED_TRACE(static_cast<std::uint32_t>(code_point));
        EXPECT_TRUE(text::is_unicode_white_space(code_point));
    }
    // The last entry, 0x110000, is one past the highest code point and must give false like the
    // others.
    for (char32_t code_point : not_white_space) {
        SCOPED_TRACE(static_cast<std::uint32_t>(code_point));
        EXPECT_FALSE(text::is_unicode_white_space(code_point));
    }
}

// Catches extra or lost code points that the samples above would miss. The total is five from
// U+0009 to U+000D, eleven from U+2000 to U+200A, and nine single ones: U+0020, U+0085, U+00A0,
// U+1680, U+2028, U+2029, U+202F, U+205F and U+3000.
TEST(TextHelpersWhiteSpace, ExactlyTwentyFiveCodePointsAreWhiteSpace)
{
    int count = 0;
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point)
        count += text::is_unicode_white_space(code_point) ? 1 : 0;
    EXPECT_EQ(count, 25);
}

TEST(TextHelpersWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly)
{
    // Inner white space stays as written, even a double space. The lone byte 0x85 is also the
    // second byte of U+0085 (C2 85), and E3 80 is the start of U+3000 (E3 80 80), so trimming has
    // to look at whole sequences, not single bytes.
    const std::vector<TextCase> cases {
        { "", "" },
        { " \t\r\n", "" },
        { "\u00A0\u3000\u2028", "" },
        { "  Rent  ", "Rent" },
        { "\u00A0Caf\u00E9\u3000", "Caf\u00E9" },
        { "\tNet  flix\n", "Net  flix" },
        { "\u2003a\u00A0b\u2003", "a\u00A0b" },
        // U+0085 written as UTF-8 is white space; a stray 0x85 byte is not a code point and stays.
        { "\u0085x\u0085", "x" },
        { "a\x85", "a\x85" },
        { " \xFF ", "\xFF" },
        // A truncated sequence at the end is kept, not mistaken for white space.
        { "x \xE3\x80", "x \xE3\x80" },
        { "\u200Bword\u200B", "\u200Bword\u200B" },
        { "\U0001F600 ", "\U0001F600" },
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(text::trim_white_space(input), expected);
    }
}

// ---- Matching key ----

TEST(TextHelpersMatchKey, NormalisesCaseSpaceAndComposition)
{
    const std::vector<TextCase> cases {
        { "  Albert\tHEIJN  ", "albert heijn" },
        { "albert heijn", "albert heijn" },
        { "Albert \r\n\t Heijn", "albert heijn" },
        { "\u00A0Albert\u3000Heijn\u2028", "albert heijn" },
        { "a\u0085b\u1680c\u202Fd", "a b c d" },
        // Canonical composition: e with a combining acute accent becomes U+00E9.
        { "Cafe\u0301", "caf\u00E9" },
        { "CAFE\u0301  NOIR", "caf\u00E9 noir" },
        { "Caf\u00C9", "caf\u00E9" },
        // Compatibility forms stay: the ligature and full-width letters are not decomposed.
        { "\uFB01ets", "\uFB01ets" },
        { "\uFF21\uFF22", "\uFF41\uFF42" },
        // Full lower-casing of the whole text: a capital sigma ending a word becomes the final sigma.
        { "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2" },
        { "\u039F\u0394\u039F\u03A3 \u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2 \u03BF\u03B4\u03BF\u03C2" },
        { "\u03A3", "\u03C3" },
        { "\u0130stanbul", "i\u0307stanbul" },
        // Characters that only look empty are part of the text.
        { "a\u200Bb", "a\u200Bb" },
        { "\u200B", "\u200B" },
        // Bytes that are not UTF-8 become the replacement character.
        { "Bad\xFF", "bad\uFFFD" },
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(text::normalize_match_key(input), expected);
    }
}

TEST(TextHelpersMatchKey, EmptyAndBlankTextsGiveTheEmptyKey)
{
    for (std::string input : { "", " ", "\t\n\r\v\f", "\u00A0", "\u3000 \u2029\u0085" }) {
        SCOPED_TRACE(input);
        EXPECT_EQ(text::normalize_match_key(input), "");
        // The ICU function is called directly as well, so that blank input is checked there
        // whichever way normalize_match_key takes.
        EXPECT_EQ(text::detail::normalize_match_key_with_icu(input), "");
    }
}

TEST(TextHelpersMatchKey, DifferentlyWrittenNamesShareOneKey)
{
    EXPECT_EQ(text::normalize_match_key(" Albert\tHeijn  "), text::normalize_match_key("albert heijn"));
    EXPECT_EQ(text::normalize_match_key("e\u0301"), text::normalize_match_key("\u00E9"));
    // The ligature is one code point and has no canonical decomposition, so it must not match the
    // two letters. The next line shows that a space between words is significant too: runs are
    // shortened, never dropped.
    EXPECT_NE(text::normalize_match_key("\uFB01"), text::normalize_match_key("fi"));
    EXPECT_NE(text::normalize_match_key("albertheijn"), text::normalize_match_key("albert heijn"));
}

// The ICU result serves as the reference here, so no expected keys are written out. A change to
// how either function treats ASCII, control characters included, has to keep the two equal.
TEST(TextHelpersMatchKey, AsciiShortcutAgreesWithTheGeneralPath)
{
    // The characters in "@[`{" sit just outside A to Z and a to z, where a wrong bound in the
    // lower-casing would change them.
    std::vector<std::string> samples { "", " ", "A", "z", "@[`{", "  Jumbo Supermarkten B.V. ", "NS\tGROEP\r\nIZ",
        "\v\fx\v\f", "0123456789", "MiXeD   CaSe   WoRdS" };
    // Puts each ASCII character at both ends of "Ab", so it is tried at the start and at the end
    // of a text. A space gives " Ab ", which must be trimmed, while a NUL must not cut the text
    // short.
    for (int code = 0; code < 0x80; ++code)
        samples.push_back(std::string(1, static_cast<char>(code)) + "Ab" + static_cast<char>(code));
    // The fixed seed makes the samples repeat from run to run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> ascii(0, 0x7F);
    // Zero is included, so empty texts can turn up among the samples.
    std::uniform_int_distribution<int> length(0, 40);
    for (int sample = 0; sample < 500; ++sample) {
        std::string text(static_cast<std::size_t>(length(random)), ' ');
        for (char& character : text)
            character = static_cast<char>(ascii(random));
        samples.push_back(std::move(text));
    }
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample);
        EXPECT_EQ(text::normalize_match_key(sample), text::detail::normalize_match_key_with_icu(sample));
    }
}

// ---- Hexadecimal ----

TEST(TextHelpersHex, AppendsTwoLowerCaseDigitsPerByte)
{
    std::string out = "name:";
    const std::uint8_t bytes[] { 0x00, 0xAB, 0xFF };
    // Appends after what the string already holds, and keeps leading zeros: the byte 0 gives "00".
    text::hex_lower(bytes, out);
    EXPECT_EQ(out, "name:00abff");

    // An empty span must leave the string as it was.
    text::hex_lower({}, out);
    EXPECT_EQ(out, "name:00abff");
}

TEST(TextHelpersHex, EveryByteValue)
{
    std::vector<std::uint8_t> bytes(256);
    std::string expected;
    for (int value = 0; value < 256; ++value) {
        bytes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(value);
        // Two digits and the terminating null that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", value);
        expected += digits;
    }
    std::string out;
    text::hex_lower(bytes, out);
    EXPECT_EQ(out, expected);
}

TEST(TextHelpersHex, ReadsDigitsOfEitherCaseAndNothingElse)
{
    // The first and last digit of each accepted range; upper and lower case give the same value.
    const std::pair<char, int> digits[] { { '0', 0 }, { '9', 9 }, { 'a', 10 }, { 'f', 15 }, { 'A', 10 }, { 'F', 15 } };
    for (auto [c, value] : digits)
        EXPECT_EQ(text::hex_digit_value(c), value) << c;
    // The characters next to each digit range, where an off-by-one would show, and bytes above ASCII.
    for (char c : { '/', ':', '`', 'g', '@', 'G', '\0', ' ', '\xC3', '\xFF' })
        EXPECT_EQ(text::hex_digit_value(c), -1) << static_cast<int>(static_cast<unsigned char>(c));
}

// ---- Integers ----

TEST(TextHelpersParseI64, AcceptsSignedDecimalIntegers)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // Leading zeros do not count towards a length limit: the long row has more digits than the
    // largest value, yet reads as 1. The smallest value has no positive counterpart in 64 bits, so
    // reading the digits first and negating afterwards would overflow on it.
    const std::vector<std::pair<std::string, std::int64_t>> accepted {
        { "42", 42 },
        { "  42  ", 42 },
        { "\t42\r\n", 42 },
        { "\u00A042\u3000", 42 },
        { "+7", 7 },
        { "-7", -7 },
        { "0", 0 },
        { "-0", 0 },
        { "+0", 0 },
        { "007", 7 },
        { "00000000000000000000000000001", 1 },
        { "9223372036854775807", largest },
        { "+9223372036854775807", largest },
        { "-9223372036854775808", smallest },
        { " -9223372036854775807 ", smallest + 1 },
    };
    for (const auto& [input, expected] : accepted) {
        SCOPED_TRACE(input);
        EXPECT_EQ(text::parse_trimmed_i64(input), expected);
    }
}

TEST(TextHelpersParseI64, RefusesEverythingElse)
{
    // A sign needs a digit right after it, and white space is dropped at the ends but not inside.
    // U+200B is not white space, so it is not trimmed and spoils the number. The two 19-digit rows
    // are each one step outside the 64-bit range and must be refused, not wrapped or clamped.
    const std::vector<std::string> refused {
        "",
        "   ",
        "\u00A0",
        "-",
        "+",
        " - ",
        "9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999",
        "1 2",
        "- 1",
        "+-1",
        "-+1",
        "--1",
        "++1",
        "1-",
        "42a",
        "a42",
        "1.0",
        "1e3",
        "0x10",
        "1_000",
        "1,000",
        "\u200B42",
        "42\u200B",
        // Digits of other scripts and full-width digits are not ASCII digits.
        "\uFF11\uFF12",
        "\u0664\u0662",
        "4\uFF12",
        "42\xFF",
    };
    for (const auto& input : refused) {
        SCOPED_TRACE(input);
        EXPECT_EQ(text::parse_trimmed_i64(input), std::nullopt);
    }
}

// ---- Dates ----

TEST(TextHelpersDate, WritesYearMonthDay)
{
    // Years 0 to 9999 take four digits without a sign. Outside that range a sign is written, as in
    // "+10000" and "-0001"; parse_iso_date refuses signed years, so such texts do not read back
    // through it.
    const std::vector<std::pair<std::chrono::year_month_day, std::string>> cases {
        { 2024y / 3 / 5, "2024-03-05" },
        { 2024y / 12 / 31, "2024-12-31" },
        { 2024y / 2 / 29, "2024-02-29" },
        { 1999y / 10 / 1, "1999-10-01" },
        { 1y / 1 / 1, "0001-01-01" },
        { 0y / 1 / 1, "0000-01-01" },
        { 9999y / 12 / 31, "9999-12-31" },
        { std::chrono::year { 10000 } / 1 / 1, "+10000-01-01" },
        { std::chrono::year { -1 } / 6 / 15, "-0001-06-15" },
    };
    for (const auto& [date, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(dates::naive_date_to_string(date), expected);
    }
}

}
