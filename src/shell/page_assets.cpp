/*
 * Turns a requested path into an embedded asset, its unpacked bytes and its content type.
 * resolve() decodes the path, builds four candidate keys and takes the first that find() locates
 * in the sorted set. Only that asset is decompressed, and its key, or failing that its bytes,
 * decides the type. No state is kept, so each request unpacks its asset again.
 */
#include "shell/page_assets.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "core/text_helpers.hpp"
#include "core/utf8_text.hpp"

namespace page_assets {

namespace {

const EmbeddedAsset* find(const AssetSet& set, std::string_view key)
{
    // The binary search needs the assets sorted by key. It gives the first key not less than the
    // wanted one, which may be a different key, hence the comparison after it.
    auto found = std::ranges::lower_bound(set.assets, key, {}, &EmbeddedAsset::key);
    if (found == set.assets.end() || found->key != key)
        return nullptr;
    return &*found;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset)
{
    std::string body(asset.served_size, '\0');
    std::size_t decoded_size = body.size();
    auto result = BrotliDecoderDecompress(
        asset.stored.size(), asset.stored.data(), &decoded_size, reinterpret_cast<std::uint8_t*>(body.data()));
    // The recorded size sets the buffer: a longer stream fails to decode, and a shorter one is
    // caught by comparing the sizes.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.served_size)
        return std::nullopt;
    return body;
}

std::string_view extension_of(std::string_view key)
{
    auto slash = key.rfind('/');
    auto dot = key.rfind('.');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return key.substr(dot + 1);
}

bool looks_like_text(std::string_view body)
{
    auto sample = body.substr(0, 512);
    return std::ranges::find(sample, '\0') == sample.end() && text::replace_invalid_utf8(sample) == sample;
}

}

ContentType content_type_for(std::string_view key, std::string_view body)
{
    struct Known {
        std::string_view extension;
        ContentType type;
    };
    static constexpr std::array<Known, 14> KNOWN = { {
        { "html", { "text/html", "text/html; charset=utf-8" } },
        { "js", { "text/javascript", "text/javascript; charset=utf-8" } },
        { "mjs", { "text/javascript", "text/javascript; charset=utf-8" } },
        { "css", { "text/css", "text/css; charset=utf-8" } },
        { "json", { "application/json", "application/json" } },
        { "svg", { "image/svg+xml", "image/svg+xml" } },
        { "png", { "image/png", "image/png" } },
        { "jpg", { "image/jpeg", "image/jpeg" } },
        { "jpeg", { "image/jpeg", "image/jpeg" } },
        { "gif", { "image/gif", "image/gif" } },
        { "webp", { "image/webp", "image/webp" } },
        { "ico", { "image/x-icon", "image/x-icon" } },
        { "woff", { "font/woff", "font/woff" } },
        { "woff2", { "font/woff2", "font/woff2" } },
    } };
    auto extension = extension_of(key);
    for (const auto& known : KNOWN)
        if (known.extension == extension)
            return known.type;
    if (looks_like_text(body))
        return { "text/plain", "text/plain; charset=utf-8" };
    return { "application/octet-stream", "application/octet-stream" };
}

std::string percent_decode(std::string_view path)
{
    std::string bytes;
    bytes.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // An escape needs two hex digits after the percent sign: "%41" gives 4 * 16 + 1 = 65, "A",
        // while "%4" at the end or "%zz" stays as written. Decoded bytes are not decoded again, so
        // "%2541" becomes "%41".
        if (path[i] == '%' && i + 2 < path.size()) {
            int high = text::hex_digit_value(path[i + 1]);
            int low = text::hex_digit_value(path[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        bytes += path[i];
    }
    // Repaired only once all bytes are joined, since one character may span several escapes, as in
    // "%C3%A9".
    return text::replace_invalid_utf8(bytes);
}

std::optional<Answer> resolve(const AssetSet& set, std::string_view path, std::string_view policy)
{
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    // "/" is already empty here and becomes "index.html"; "/settings" becomes "settings", which is
    // tried as "/settings", "/settings.html" and "/settings/index.html" before the frame.
    std::string name = decoded.empty() ? std::string("index.html") : decoded.substr(decoded.front() == '/' ? 1 : 0);

    const std::array<std::string, 4> candidates
        = { "/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html") };
    for (const auto& key : candidates) {
        const EmbeddedAsset* asset = find(set, key);
        if (!asset)
            continue;
        auto body = decompress(*asset);
        // A key that exists but cannot be unpacked ends the search; the later candidates are not
        // tried in its place.
        if (!body)
            return std::nullopt;
        Answer answer { .key = key, .body = std::move(*body), .content_type = {}, .content_security_policy = {} };
        answer.content_type = content_type_for(key, answer.body);
        // Judged by the key that was found, not the path asked for, so the frame served for an
        // unknown path carries the policy too.
        if (extension_of(key) == "html")
            answer.content_security_policy = std::string(policy);
        return answer;
    }
    return std::nullopt;
}

}
