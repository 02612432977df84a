/*
 * Turns the text of a release feed into a Release for one platform, and names the platform this
 * build was compiled for. parse_feed goes from the root object to the version, the two optional
 * texts and last the platform's package; the first fault ends it with a Feed error, so a failure
 * carries no partly filled Release. A platform without an entry is not a fault: the Release then
 * has an empty package.
 */
#include "update/feed.hpp"

#include <nlohmann/json.hpp>

namespace update {

namespace {

using nlohmann::json;

// An optional text member: absent and null read as none, anything but a text refuses the feed.
Result<std::optional<std::string>> optional_text(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string>();
    if (!found->is_string())
        return fail(ErrorKind::Feed, std::string("the release feed's \"") + key + "\" is not a text");
    return std::optional<std::string>(found->get<std::string>());
}

// Only the entry of the platform asked for is looked at, so a malformed entry for another platform
// does not refuse the feed.
Result<std::optional<Package>> package_entry(const json& root, std::string_view platform)
{
    auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object())
        return fail(ErrorKind::Feed, "the release feed has no \"platforms\" object");
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end())
        return std::optional<Package>();
    if (!entry->is_object())
        return fail(ErrorKind::Feed, "the release feed's entry for " + std::string(platform) + " is not an object");
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string())
        return fail(ErrorKind::Feed,
            "the release feed's entry for " + std::string(platform) + " needs a \"url\" and a \"signature\" text");
    return std::optional<Package>(Package { url->get<std::string>(), signature->get<std::string>() });
}

}

// Chosen from the compiler's target macros, so it names what the program was built for, not the
// machine it runs on: a 32-bit x86 build on a 64-bit kernel still answers linux-i686.
std::string_view current_platform()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

Result<Release> parse_feed(std::string_view text, std::string_view platform)
{
    // The last argument turns exceptions off: malformed JSON comes back as a discarded value,
    // tested next.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return fail(ErrorKind::Feed, "the release feed is not a JSON object");
    auto version = root.find("version");
    if (version == root.end() || !version->is_string())
        return fail(ErrorKind::Feed, "the release feed has no \"version\" text");
    Release release;
    release.version_text = version->get<std::string>();
    auto parsed = parse_semver(release.version_text);
    if (!parsed)
        return fail(
            ErrorKind::Feed, "the release feed's version " + release.version_text + " is not a semantic version");
    release.version = std::move(*parsed);
    // Two layers come back: the Result tells whether the feed is acceptable, the optional inside
    // it whether the member was there. Dereferencing takes off only the outer one.
    auto notes = optional_text(root, "notes");
    if (!notes)
        return std::unexpected(notes.error());
    release.notes = std::move(*notes);
    auto date = optional_text(root, "date");
    if (!date)
        return std::unexpected(date.error());
    release.date = std::move(*date);
    auto package = package_entry(root, platform);
    if (!package)
        return std::unexpected(package.error());
    release.package = std::move(*package);
    return release;
}

}
