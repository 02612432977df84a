#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The page as the build embedded it: every file of the page build stored as one raw brotli stream under its key
// ("/index.html", "/assets/index-….js"), and the CSP sources of its script files.
namespace page_assets {

struct EmbeddedAsset {
    std::string_view key;
    std::span<const unsigned char> stored;
    std::size_t served_size;
};

// Assets sorted by key.
struct AssetSet {
    std::span<const EmbeddedAsset> assets;
    std::span<const std::string_view> script_hashes;
};

// The set compiled into this program.
AssetSet embedded();

struct ContentType {
    std::string_view mime_type; // the bare type, as the web view wants it for the response
    std::string_view header; // the full header value, with the charset of text types
};

struct Answer {
    std::string key; // the asset that answers
    std::string body; // its served bytes
    ContentType content_type;
    std::optional<std::string> content_security_policy; // HTML answers only
};

// The content type for an asset key, from its extension (and, for an unknown one, its bytes).
ContentType content_type_for(std::string_view key, std::string_view body);

// Answers the window's request for a path: one trailing "/" dropped, percent-escapes decoded, then the asset of
// that key, else the key with ".html", with "/index.html", and finally the page frame "/index.html", so every
// path that names no asset shows the page. None: not even the frame exists, or an asset cannot be
// decompressed. HTML answers carry the given policy.
std::optional<Answer> resolve(const AssetSet& set, std::string_view path, std::string_view policy);

// Decodes %XX escapes as bytes and makes the result valid UTF-8 (invalid sequences replaced by U+FFFD).
std::string percent_decode(std::string_view path);

}
