#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/semver.hpp"
#include "update/update_error.hpp"

// The release feed: one JSON document describing the newest release,
//
//   { "version": "1.0.0", "notes": "What changed", "date": "2026-12-01T10:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://…", "signature": "<text of the .minisig file>" } } }
//
// "notes" and "date" may be left out or null; every platform the release is built for has an entry. Each package's
// signature carries the trusted comment "version:{version} platform:{platform}" exactly: the "version" above and
// the entry's name ("version:1.2.3 platform:linux-x86_64").
namespace update {

struct Package {
    std::string url;
    std::string signature;
};

struct Release {
    std::string version_text;
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::optional<Package> package; // this platform's entry, when the feed has one
};

[[nodiscard]] Result<Release> parse_feed(std::string_view text, std::string_view platform);

// This build's entry name in the feed's "platforms": "linux-x86_64", "linux-aarch64", ...
[[nodiscard]] std::string_view current_platform();

}
