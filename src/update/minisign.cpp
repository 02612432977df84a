/*
 * Reads minisign public keys and signatures from text and checks a signature over a content with
 * libsodium. Both parsers split the text into lines, decode the base64 strictly and cut the bytes
 * at fixed offsets: two for the algorithm, eight for the key id, the rest for the key or
 * signature. verify takes both results and goes from the key id to the content and then to the
 * trusted comment. parse_signature merely copies that comment, so it may be relied on only after
 * verify has succeeded.
 */
#include "update/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

namespace update::minisign {

namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
// The space at the end belongs to the prefix and is cut off with it, so the stored comment starts
// at its first character.
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";

bool sodium_ready()
{
    // sodium_init answers 0 the first time, 1 when the library was already set up and -1 on
    // failure. The static keeps the first outcome, a failure included, for the life of the
    // process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines are views into the text, which must outlive them. A final line break adds no empty
// line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Strict base64: the whole text must decode, with nothing ignored.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (!sodium_ready())
        return std::nullopt;
    // Four characters carry three bytes, and the extra three make up for the rounding down: 56
    // characters get room for 45 bytes and decode to 42.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character instead of failing, so
    // the comparison with the end of the text is what refuses leftovers.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The length comes from the target alone; the source must hold at least N bytes, which the callers
// establish by checking the decoded size first.
template <std::size_t N> void copy_into(std::array<std::uint8_t, N>& target, const std::uint8_t* source)
{
    std::memcpy(target.data(), source, N);
}

}

std::string key_id_text(const KeyId& id)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    // The id is stored little-endian; minisign shows it as a number.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        // High half first: the byte 0x3c adds "3" and then "C".
        text += DIGITS[*byte >> 4];
        text += DIGITS[*byte & 0x0f];
    }
    return text;
}

Result<PublicKey> parse_public_key(std::string_view text)
{
    std::string file_text(text);
    // The lines below are views, so file_text has to own the text in both forms, plain or decoded.
    if (!text.starts_with(UNTRUSTED_PREFIX)) {
        auto decoded = decode_base64(text);
        if (!decoded)
            return fail(ErrorKind::Configuration, "the update public key is neither a key file nor its base64");
        file_text.assign(decoded->begin(), decoded->end());
    }
    auto lines = lines_of(file_text);
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return fail(ErrorKind::Configuration, "the update public key is not a minisign public-key file");
    auto bytes = decode_base64(lines[1]);
    // The exact size, 2 + 8 + 32, keeps both copies below inside the bytes: the id from offset 2,
    // the key from 10.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return fail(ErrorKind::Configuration, "the update public key is not an Ed25519 minisign key");
    PublicKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

Result<Signature> parse_signature(std::string_view text)
{
    auto lines = lines_of(text);
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
        return fail(ErrorKind::Signature, "the package signature is not a minisign signature file");
    auto bytes = decode_base64(lines[1]);
    if (!bytes || bytes->size() != 74)
        return fail(ErrorKind::Signature, "the package signature line cannot be read");
    Signature signature;
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd')
        signature.algorithm = Algorithm::Legacy;
    else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D')
        signature.algorithm = Algorithm::Prehashed;
    else
        return fail(ErrorKind::Signature, "the package signature uses an unknown algorithm");
    copy_into(signature.key_id, bytes->data() + 2);
    copy_into(signature.signature, bytes->data() + 10);
    // Copied without trimming: the global signature covers these very bytes, and a changed one
    // would make it fail.
    signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64)
        return fail(ErrorKind::Signature, "the package signature's global signature cannot be read");
    copy_into(signature.global_signature, global->data());
    return signature;
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> content)
{
    if (!sodium_ready())
        return fail(ErrorKind::Signature, "the signature library could not be initialised");
    // Compared first, so a package signed with another key gets an error naming both ids instead
    // of a plain mismatch.
    if (signature.key_id != key.key_id)
        return fail(ErrorKind::WrongKey,
            "the package was signed with key " + key_id_text(signature.key_id) + ", not with the configured key "
                + key_id_text(key.key_id));

    // Declared outside the branch because message may become a view of it and is read after the
    // branch.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
    std::span<const std::uint8_t> message = content;
    if (signature.algorithm == Algorithm::Prehashed) {
        crypto_generichash(digest.data(), digest.size(), content.data(), content.size(), nullptr, 0);
        message = digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return fail(ErrorKind::Signature, "the package's signature does not verify");

    // The signed bytes are the signature and then the comment, which ties the comment to this one
    // signature. With "version:1.2.3 platform:linux-x86_64" that is 64 + 35 = 99 bytes.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data())
        != 0)
        return fail(ErrorKind::Signature, "the signature's trusted comment does not verify");
    return {};
}

}
