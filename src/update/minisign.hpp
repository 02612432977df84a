#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/update_error.hpp"

// Verification of minisign signatures with libsodium (Ed25519, and BLAKE2b-512 for the pre-hashed form).
//
// A public-key file is an "untrusted comment:" line and the base64 of "Ed", an 8-byte key id and the 32-byte key.
// A signature file is an "untrusted comment:" line; the base64 of the algorithm ("Ed": the signature covers the
// file itself; "ED": it covers the file's BLAKE2b-512 hash), the signer's key id and the 64-byte signature; a
// "trusted comment:" line; and the base64 of the global signature, which covers the signature followed by the
// trusted comment, so that comment cannot be changed either.
namespace update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id;
    std::array<std::uint8_t, 32> key;
};

enum class Algorithm { Legacy, Prehashed };

struct Signature {
    Algorithm algorithm;
    KeyId key_id;
    std::array<std::uint8_t, 64> signature;
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature;
};

// Reads a public key given as the text of its file, or as the base64 of that text (the form the configuration
// holds).
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view text);

[[nodiscard]] Result<Signature> parse_signature(std::string_view text);

// Checks the key id, the signature over the content and the global signature over the trusted comment.
[[nodiscard]] Result<void> verify(
    const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> content);

// The key id as minisign prints it: 16 upper-case hexadecimal digits, most significant byte first.
[[nodiscard]] std::string key_id_text(const KeyId& id);

}
