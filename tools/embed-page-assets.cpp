// Build step: embeds a page build folder into the program. Every file becomes one raw brotli stream (written
// next to the generated source and pulled in with .incbin, so large bundles cost the compiler nothing), keyed
// by its path below the folder with a leading "/"; every script file also gets its CSP source, "'sha256-…'" of
// its served bytes. Usage: embed-page-assets PAGE_DIR OUTPUT_CPP BLOB_DIR
// The source is rewritten only when its content changes; it names each blob's digest, so a changed blob
// always changes the source and rebuilds it.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;

namespace {

struct Asset {
    std::string key;
    std::string stored;
    std::size_t served_size;
    std::string stored_digest;
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::string sha256(std::string_view bytes)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string base64(std::string_view bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(length);
    return text;
}

std::string hex(std::string_view bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

bool compress(std::string_view input, std::string& output)
{
    output.resize(BrotliEncoderMaxCompressedSize(input.size()));
    std::size_t size = output.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
            reinterpret_cast<const std::uint8_t*>(input.data()), &size, reinterpret_cast<std::uint8_t*>(output.data())))
        return false;
    output.resize(size);
    return true;
}

// A C++ string literal of the text (keys and hashes are plain ASCII, but quote whatever comes).
std::string literal(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}

int main(int argc, char** argv)
{
    constexpr const char* usage = "usage: embed-page-assets PAGE_DIR OUTPUT_CPP BLOB_DIR\n";
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        // No option is known: an argument that looks like one is a mistake, never a path to write.
        if (argument.starts_with("-")) {
            std::fprintf(stderr, "embed-page-assets: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
    }
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const fs::path page_dir = argv[1];
    const fs::path output = argv[2];
    const fs::path blob_dir = argv[3];
    if (!fs::is_directory(page_dir)) {
        std::fprintf(stderr, "embed-page-assets: %s is not a folder\n", page_dir.c_str());
        return 1;
    }

    std::vector<Asset> assets;
    std::vector<std::string> script_hashes;
    for (const auto& entry : fs::recursive_directory_iterator(page_dir)) {
        if (!entry.is_regular_file())
            continue;
        std::string served = read_file(entry.path());
        Asset asset { .key = "/" + fs::relative(entry.path(), page_dir).generic_string(),
            .stored = {},
            .served_size = served.size(),
            .stored_digest = {} };
        if (!compress(served, asset.stored)) {
            std::fprintf(stderr, "embed-page-assets: cannot compress %s\n", entry.path().c_str());
            return 1;
        }
        asset.stored_digest = hex(sha256(asset.stored));
        if (entry.path().extension() == ".js" || entry.path().extension() == ".mjs")
            script_hashes.push_back("'sha256-" + base64(sha256(served)) + "'");
        assets.push_back(std::move(asset));
    }
    std::ranges::sort(assets, {}, &Asset::key);
    std::ranges::sort(script_hashes);
    if (std::ranges::find(assets, std::string("/index.html"), &Asset::key) == assets.end()) {
        std::fprintf(stderr, "embed-page-assets: %s has no index.html\n", page_dir.c_str());
        return 1;
    }

    fs::create_directories(blob_dir);
    std::ostringstream source;
    source << "// Generated by embed-page-assets from " << page_dir.generic_string() << "; do not edit.\n"
           << "#include \"shell/page_assets.hpp\"\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        fs::path blob = blob_dir / ("asset_" + std::to_string(i) + ".br");
        if (read_file(blob) != assets[i].stored) {
            std::ofstream out(blob, std::ios::binary | std::ios::trunc);
            out.write(assets[i].stored.data(), static_cast<std::streamsize>(assets[i].stored.size()));
        }
        source << "// " << assets[i].key << ": brotli stream with SHA-256 " << assets[i].stored_digest << "\n"
               << "__asm__(\".pushsection .rodata\\n.balign 16\\ntarnovelle_page_asset_" << i << ":\\n.incbin "
               << literal(literal(fs::absolute(blob).string())).substr(1) << "\n"
               << "        \"\\n.popsection\\n\");\n";
    }
    source << "\nextern \"C\" {\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
        source << "extern const unsigned char tarnovelle_page_asset_" << i << "[];\n";
    source << "}\n\nnamespace page_assets {\n\nnamespace {\n\nconst EmbeddedAsset ASSETS[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
        source << "    { " << literal(assets[i].key) << ", { tarnovelle_page_asset_" << i << ", "
               << assets[i].stored.size() << "u }, " << assets[i].served_size << "u },\n";
    source << "};\n\nconst std::string_view SCRIPT_HASHES[] = {\n";
    for (const auto& hash : script_hashes)
        source << "    " << literal(hash) << ",\n";
    if (script_hashes.empty())
        source << "    {},\n";
    source << "};\n\n}\n\nAssetSet embedded()\n{\n    return { ASSETS, std::span(SCRIPT_HASHES, "
           << script_hashes.size() << ") };\n}\n\n}\n";

    std::string text = source.str();
    if (read_file(output) != text) {
        fs::create_directories(output.parent_path());
        std::ofstream(output, std::ios::binary | std::ios::trunc) << text;
    }
    return 0;
}
