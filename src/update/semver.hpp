#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Semantic versions as the release feed names them: MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// optional build metadata after "+". Parsing is strict (no "v" prefix, no leading zeros in numbers, no empty
// identifiers); precedence follows the semantic versioning rules, build metadata ignored.
namespace update {

struct SemVer {
    std::uint64_t major;
    std::uint64_t minor;
    std::uint64_t patch;
    std::vector<std::string> prerelease; // its dot-separated identifiers; empty for a release
    std::string build;
};

[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: a pre-release sorts before its release; two versions that differ only in build metadata are
// equivalent.
[[nodiscard]] std::strong_ordering compare(const SemVer& a, const SemVer& b);

}
