/*
 * Checks how a request path becomes an answer with key, decompressed body, content type and
 * security policy. Most tests resolve paths in Page, a small set built in memory with
 * Brotli-compressed texts. TheEmbeddedSetIsThePageBuild then compares the set compiled into the
 * program with the build folder on disk. The last test runs nm on the program's binary to see how
 * SQLite's symbols are bound.
 */
#include "shell/page_assets.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "lib/app_config.hpp"

namespace {

using page_assets::AssetSet;
using page_assets::EmbeddedAsset;

// The size goes in as the buffer's capacity and comes back as the number of bytes written, so the
// buffer is cut to it afterwards.
std::vector<unsigned char> compressed(std::string_view text)
{
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small page of the shape the build makes, with served texts that name their key.
class Page {
public:
    Page()
    {
        // The order matters to without_frame(): the first five keys end just before "/index.html".
        for (std::string_view key : { "/assets/geist-latin-wght-normal-BgDaEnEv.woff2", "/assets/index-oZfU6jYF.css",
                 "/assets/index-qQbW9UY8.js", "/favicon.svg", "/help.html", "/index.html", "/reports/index.html",
                 "/robots" }) {
            m_texts.push_back("served " + std::string(key));
            m_stored.push_back(compressed(m_texts.back()));
        }
        // The assets hold views into m_texts and m_stored, so they are made in a second pass, when
        // both vectors have stopped growing. Made in the first loop, they could dangle once a
        // vector moved its elements.
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            std::string_view text = m_texts[i];
            // "served " is seven characters, so the rest of the text is the key. The size given is
            // that of the uncompressed text.
            m_assets.push_back({ text.substr(7), m_stored[i], text.size() });
        }
    }

    // The returned set points into this object, so the Page must outlive it.
    AssetSet set() const { return { m_assets, {} }; }
    AssetSet without_frame() const { return { std::span(m_assets).first(5), {} }; }

private:
    std::vector<std::string> m_texts;
    std::vector<std::vector<unsigned char>> m_stored;
    std::vector<EmbeddedAsset> m_assets;
};

constexpr std::string_view POLICY = "default-src 'self'";

TEST(PageAssets, RequestPathsFindTheirAsset)
{
    Page page;
    struct Case {
        const char* path;
        const char* key;
    };
    // A path is percent-decoded (%67 is g, %2F a slash) and may lose one trailing slash. It can
    // match a key directly, with ".html" added or with "/index.html" added: "/help/" finds
    // "/help.html", "/reports" finds "/reports/index.html". What matches nothing or does not
    // decode, such as "/%zz", gets the frame "/index.html".
    const Case cases[] = {
        { "/", "/index.html" },
        { "", "/index.html" },
        { "/index.html", "/index.html" },
        { "/assets/index-qQbW9UY8.js", "/assets/index-qQbW9UY8.js" },
        { "/assets/index-qQbW9UY8.js/", "/assets/index-qQbW9UY8.js" },
        { "/help", "/help.html" },
        { "/help/", "/help.html" },
        { "/reports", "/reports/index.html" },
        { "/reports/", "/reports/index.html" },
        { "/robots", "/robots" },
        { "/assets/geist-latin-wght-normal-BgDaEnEv%2Ewoff2", "/assets/geist-latin-wght-normal-BgDaEnEv.woff2" },
        { "/assets/%67eist-latin-wght-normal-BgDaEnEv.woff2", "/assets/geist-latin-wght-normal-BgDaEnEv.woff2" },
        { "/%61ssets%2Findex-oZfU6jYF.css", "/assets/index-oZfU6jYF.css" },
        { "/planner", "/index.html" },
        { "/transactions/2026/12", "/index.html" },
        { "/favicon.svg//", "/index.html" },
        { "/%zz", "/index.html" },
        { "/%ff", "/index.html" },
        { "//", "/index.html" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = page_assets::resolve(page.set(), c.path, POLICY);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->key, c.key);
        EXPECT_EQ(answer->body, "served " + std::string(c.key));
    }
}

// The fallback needs "/index.html" in the set; paths that match a key of their own still answer
// without it.
TEST(PageAssets, WithoutAFrameAnUnknownPathIsNotFound)
{
    Page page;
    EXPECT_FALSE(page_assets::resolve(page.without_frame(), "/planner", POLICY).has_value());
    EXPECT_TRUE(page_assets::resolve(page.without_frame(), "/help", POLICY).has_value());
}

TEST(PageAssets, OnlyHtmlAnswersCarryThePolicy)
{
    Page page;
    for (const char* path : { "/", "/planner", "/help", "/reports/" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(page_assets::resolve(page.set(), path, POLICY)->content_security_policy, std::string(POLICY));
    }
    for (const char* path : { "/assets/index-oZfU6jYF.css", "/assets/index-qQbW9UY8.js", "/favicon.svg" }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(page_assets::resolve(page.set(), path, POLICY)->content_security_policy.has_value());
    }
}

TEST(PageAssets, ContentTypes)
{
    struct Case {
        const char* key;
        std::string_view body;
        const char* mime_type;
        const char* header;
    };
    // A known extension decides the type; without one the body does, as text or as binary. The dot
    // in "/assets.d/noextension" belongs to the folder and is no extension. "/blob" gives its
    // length because its body starts with a NUL byte.
    const Case cases[] = {
        { "/index.html", "<!doctype html>", "text/html", "text/html; charset=utf-8" },
        { "/assets/index-qQbW9UY8.js", "export {}", "text/javascript", "text/javascript; charset=utf-8" },
        { "/assets/index-oZfU6jYF.css", "body{}", "text/css", "text/css; charset=utf-8" },
        { "/favicon.svg", "<svg/>", "image/svg+xml", "image/svg+xml" },
        { "/assets/a.woff2", "wOF2", "font/woff2", "font/woff2" },
        { "/assets/a.woff", "wOFF", "font/woff", "font/woff" },
        { "/assets/a.png", "\x89PNG", "image/png", "image/png" },
        { "/assets/a.json", "{}", "application/json", "application/json" },
        { "/robots", "User-agent: *", "text/plain", "text/plain; charset=utf-8" },
        { "/blob", std::string_view("\0\1\2", 3), "application/octet-stream", "application/octet-stream" },
        { "/assets.d/noextension", "\xff\xfe", "application/octet-stream", "application/octet-stream" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto type = page_assets::content_type_for(c.key, c.body);
        EXPECT_EQ(type.mime_type, c.mime_type);
        EXPECT_EQ(type.header, c.header);
    }
}

TEST(PageAssets, ACorruptStreamIsNoAnswer)
{
    const std::array<unsigned char, 4> garbage = { 0xde, 0xad, 0xbe, 0xef };
    const std::array<EmbeddedAsset, 1> assets = { { { "/index.html", garbage, 10 } } };
    EXPECT_FALSE(page_assets::resolve({ assets, {} }, "/", POLICY).has_value());
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The set compiled into the program holds every file of the page build, stored compressed and served as the
// files are, with one hash for each script.
TEST(PageAssets, TheEmbeddedSetIsThePageBuild)
{
    const std::filesystem::path page_dir = TARNOVELLE_EMBEDDED_PAGE;
    auto set = page_assets::embedded();
    std::size_t files = 0;
    std::size_t scripts = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(page_dir)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        scripts += entry.path().extension() == ".js";
        std::string key = "/" + std::filesystem::relative(entry.path(), page_dir).generic_string();
        SCOPED_TRACE(key);
        auto answer = page_assets::resolve(set, key, POLICY);
        ASSERT_TRUE(answer.has_value());
        // A file left out of the set would still get an answer, the frame's, so the key must be
        // compared as well.
        EXPECT_EQ(answer->key, key);
        EXPECT_EQ(answer->body, read_file(entry.path()));
    }
    // Each file was found under its own key, so equal counts mean the set holds nothing besides
    // them.
    EXPECT_EQ(set.assets.size(), files);
    EXPECT_EQ(set.script_hashes.size(), scripts);
    for (auto hash : set.script_hashes) {
        // A SHA-256 hash is 32 bytes, which base64 writes with one "=" at the end, before the
        // closing quote.
        EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
        EXPECT_EQ(hash.size(), 53u) << hash; // the quotes, "sha256-" and 44 base64 characters
    }
    auto config = app_config::build();
    ASSERT_TRUE(config.has_value());
    auto policy = app_config::content_security_policy(*config, set.script_hashes);
    EXPECT_EQ(page_assets::resolve(set, "/", policy)->content_security_policy, policy);
}

// SQLite is compiled into the program with hidden symbols: the web view's libraries bind to the system's.
TEST(Program, ExportsNoSqliteSymbol)
{
    std::string command = std::string("nm -D --defined-only ") + TARNOVELLE_BINARY + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        listing.append(buffer, n);
    // Without this check a failed nm would list no symbols and the test would pass for nothing.
    // Its error text is in the listing because of 2>&1.
    ASSERT_EQ(pclose(pipe), 0) << listing;
    // Only SQLite's own names count (a C++ name of ours may mention sqlite3_stmt).
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The name is the last field of the line; without a space, npos + 1 is 0 and the whole
        // line is taken. nm prints C++ names mangled, so they do not start with "sqlite3_".
        std::string name = line.substr(line.rfind(' ') + 1);
        EXPECT_FALSE(name.starts_with("sqlite3_")) << "exported: " << line;
    }
    // Without -D nm reads the full symbol table, where local symbols are listed too. The count
    // must be 1: with 0 the first half would pass merely because the program has no SQLite of its
    // own.
    command = std::string("nm --defined-only ") + TARNOVELLE_BINARY + " | grep -c ' [Tt] sqlite3_open_v2$'";
    pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    listing.clear();
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        listing.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(listing, "1\n") << "the program carries its own SQLite, as a local symbol";
}

}
