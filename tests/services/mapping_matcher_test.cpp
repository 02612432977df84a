/*
 * Checks which category an imported counterparty gets from an ordered list of mappings: that of
 * the first mapping whose normalised pattern occurs in the normalised counterparty. A table of
 * chosen cases fixes the rule with known answers. A randomised test then compares MappingMatcher
 * with first_match_one_by_one, a plain search that states the rule directly, so a change to the
 * rule has to be made in both.
 */
#include "services/import_service.hpp"

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text_helpers.hpp"

using import_service::MappingMatcher;

namespace {

// Mappings in list order, as the profile's list gives them; the id is the position, the pattern may be absent.
std::vector<ImportMapping> mappings_of(const std::vector<std::pair<std::optional<std::string>, std::int64_t>>& list)
{
    // The size is read before push_back adds the element, so the ids run from 1 upwards.
    std::vector<ImportMapping> mappings;
    for (const auto& [pattern, category] : list)
        mappings.push_back(ImportMapping {
            .id = static_cast<std::int64_t>(mappings.size() + 1),
            .bank_name = "ING",
            .counterparty_pattern = pattern,
            .category_id = category,
        });
    return mappings;
}

// The rule itself, key by key: the first mapping with a pattern whose key occurs in the counterparty's key.
std::optional<std::int64_t> first_match_one_by_one(
    const std::vector<ImportMapping>& mappings, const std::string& counterparty)
{
    std::string key = text::normalize_match_key(counterparty);
    // The search stops at the first hit, which makes list order the only priority. The test for a
    // pattern has to come before it is dereferenced. An empty key is found at position 0 of any
    // text, so such a mapping catches all that earlier ones left.
    for (const ImportMapping& mapping : mappings) {
        if (mapping.counterparty_pattern
            && key.find(text::normalize_match_key(*mapping.counterparty_pattern)) != std::string::npos)
            return mapping.category_id;
    }
    return std::nullopt;
}

}

TEST(MappingMatcher, TakesTheFirstMappingInListOrderWhoseKeyOccurs)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::optional<std::string>, std::int64_t>> mappings;
        std::string counterparty;
        std::optional<std::int64_t> category;
    };
    // The same word in two encodings: "é" as one code point, and "E" followed by a combining
    // accent. They match only because normalising brings both to the same key.
    const std::string cafe_composed = "Caf\xC3\xA9";
    const std::string cafe_decomposed_upper = "CAFE\xCC\x81 DE ZON";
    // Several rows target a search that reads the text once. In "abcd" the key "abce" fails at the
    // last letter, yet "bcd" began one letter later and must still be found. In "xabcq" the hit is
    // "c", a suffix of "abc", which is itself a suffix of the failed "xabc". In "ab yz" the key
    // "ab" is met first, but "yz" is earlier in the list and wins.
    const std::vector<Case> cases = {
        { "the earlier of two contained keys", { { "Albert", 1 }, { "Albert Heijn", 2 } }, "Albert Heijn 1234", 1 },
        { "list order, not length", { { "Heijn", 1 }, { "Albert Heijn", 2 } }, "Albert Heijn", 1 },
        { "list order, longer first", { { "Albert Heijn", 2 }, { "Heijn", 1 } }, "Albert Heijn", 2 },
        { "a key that begins inside a longer false start", { { "abce", 2 }, { "bcd", 1 } }, "abcd", 1 },
        { "a key inside the suffix of a suffix", { { "xabcy", 3 }, { "abcz", 2 }, { "c", 1 } }, "xabcq", 1 },
        { "a key ending where another one ends", { { "bc", 2 }, { "abc", 1 } }, "zabc", 2 },
        { "the later key found first in the text", { { "yz", 1 }, { "ab", 2 } }, "ab yz", 1 },
        { "a key longer than the counterparty", { { "Jumbo Utrecht", 1 } }, "Jumbo", std::nullopt },
        { "no key occurs", { { "Lidl", 1 }, { "Aldi", 2 } }, "Jumbo", std::nullopt },
        { "no mappings", {}, "Jumbo", std::nullopt },
        { "a pattern of spaces occurs everywhere", { { "Jumbo", 1 }, { "   ", 2 } }, "Lidl", 2 },
        { "a pattern of spaces, after a match", { { "Jumbo", 1 }, { "   ", 2 } }, "Jumbo", 1 },
        { "the empty pattern in the empty counterparty", { { "", 4 } }, "", 4 },
        { "the empty counterparty holds no other key", { { "a", 1 } }, "", std::nullopt },
        { "patterns without text are passed over", { { std::nullopt, 9 }, { "lidl", 1 } }, "LIDL", 1 },
        { "keys ignore case and runs of space", { { "Albert  Heijn", 1 } }, "ALBERT HEIJN 1003", 1 },
        { "equal keys: the first in the list", { { "Jumbo", 1 }, { "jumbo", 2 } }, "JUMBO", 1 },
        { "composed and decomposed letters", { { cafe_composed, 5 } }, cafe_decomposed_upper, 5 },
        { "a key repeated in the text", { { "aa", 1 } }, "aaaa", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappingMatcher matcher(mappings_of(c.mappings));
        EXPECT_EQ(matcher.category_for(c.counterparty), c.category);
        // The remembered answer is the same answer.
        EXPECT_EQ(matcher.category_for(c.counterparty), c.category);
    }
}

// Small alphabets make keys overlap, repeat and hide inside each other in every way; every answer must be the one
// that trying the keys one by one in list order gives.
TEST(MappingMatcher, AnswersAsTryingEveryKeyInTurn)
{
    // A fixed seed makes each run produce the same lists. The numbers are reduced with %, because
    // the standard distributions may differ between libraries.
    std::mt19937 random(7);
    // "a" and "A" give equal keys, spaces form runs to be collapsed, and "é" takes two bytes.
    const std::vector<std::string> letters = { "a", "b", "A", " ", "\xC3\xA9" };
    auto text = [&](std::size_t longest) {
        std::string out;
        for (std::size_t n = random() % (longest + 1); n > 0; --n)
            out += letters[random() % letters.size()];
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::pair<std::optional<std::string>, std::int64_t>> list;
        // A list holds 0 to 24 mappings, so the empty list comes up too, and about one mapping in
        // ten has no pattern.
        for (std::size_t n = random() % 25; n > 0; --n) {
            std::optional<std::string> pattern;
            if (random() % 10 != 0)
                pattern = text(4);
            list.emplace_back(pattern, static_cast<std::int64_t>(random() % 6));
        }
        auto mappings = mappings_of(list);
        MappingMatcher matcher(mappings);
        // All 40 probes go to one matcher, so anything it remembers from earlier answers is tested
        // along with the search.
        for (int probe = 0; probe < 40; ++probe) {
            std::string counterparty = text(12);
            SCOPED_TRACE("round " + std::to_string(round) + ", counterparty '" + counterparty + "'");
            ASSERT_EQ(matcher.category_for(counterparty), first_match_one_by_one(mappings, counterparty));
        }
    }
}
