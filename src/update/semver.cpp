/*
 * Turns version text into a SemVer and orders two of them. parse_semver cuts the text from the
 * right, first build metadata, then the pre-release, then the three core numbers, and answers
 * nullopt at the first part that breaks a rule. compare relies on what parsing enforced:
 * compare_identifier ranks numeric identifiers by length, which holds only without leading zeros.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace update {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view text)
{
    // all_of is true for an empty range, so empty text has to be ruled out separately.
    return !text.empty() && std::ranges::all_of(text, is_digit);
}

// A number part: decimal digits without a leading zero (a lone "0" is fine).
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (!is_numeric(text) || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: 18446744073709551616 is one above the largest 64-bit value,
    // so from_chars reports an error and the number is refused.
    if (error != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Keeps empty parts so that callers can refuse them: "1..2" gives "1", "" and "2", and empty text
// gives one empty part. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numbers_without_leading_zero)
{
    return std::ranges::all_of(identifiers, [&](std::string_view identifier) {
        if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char))
            return false;
        return !numbers_without_leading_zero || !is_numeric(identifier) || parse_number(identifier).has_value();
    });
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b)
{
    bool a_numeric = is_numeric(a);
    bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // Both passed parsing, so neither has a leading zero: the longer one is the larger number.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A purely numeric identifier sorts below one with a letter or hyphen: "2" comes before
    // "beta".
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}

std::optional<SemVer> parse_semver(std::string_view text)
{
    std::string build;
    // The plus is looked for before the dash because build metadata may hold dashes: "1.0.0+a-b"
    // has no pre-release. A second plus stays in the metadata, where valid_identifiers refuses it.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        auto metadata = text.substr(plus + 1);
        if (!valid_identifiers(split_dots(metadata), false))
            return std::nullopt;
        build = std::string(metadata);
        text = text.substr(0, plus);
    }
    std::vector<std::string> prerelease;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        auto identifiers = split_dots(text.substr(dash + 1));
        if (!valid_identifiers(identifiers, true))
            return std::nullopt;
        prerelease.assign(identifiers.begin(), identifiers.end());
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3)
        return std::nullopt;
    auto major = parse_number(core[0]);
    auto minor = parse_number(core[1]);
    auto patch = parse_number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    return SemVer { *major, *minor, *patch, std::move(prerelease), std::move(build) };
}

std::strong_ordering compare(const SemVer& a, const SemVer& b)
{
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
        return order;
    // false orders before true, so 1.0.0-beta (not empty, false) is less than 1.0.0 (empty, true),
    // and two releases are equal.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() <=> b.prerelease.empty();
    auto count = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < count; ++i)
        if (auto order = compare_identifier(a.prerelease[i], b.prerelease[i]); order != 0)
            return order;
    // With all shared identifiers equal, the longer list is the greater: "beta" comes before
    // "beta.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

}
