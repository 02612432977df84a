#pragma once

#include <expected>
#include <string>

// Why an update was refused. The page shows one text for every failure; the kinds let callers and tests tell
// a refusal for safety (an insecure address, a bad signature) from a broken network or a full disk.
namespace update {

enum class ErrorKind {
    Configuration, // the configured feed address or public key cannot be used
    Insecure, // an address that is not HTTPS
    Network, // the server could not be reached or answered with an error
    Feed, // the release feed is not a valid document or names no package for this platform
    Signature, // the package's signature is malformed or does not verify
    WrongKey, // the package was signed with another key than the configured one
    WrongVersion, // the signed package names another version than the feed, or one not newer than the running one
    Install, // the new executable could not be written beside the running one
    NothingPending, // no update was found by a check, or not the one asked for
    Cancelled, // the application is closing
};

struct UpdateError {
    ErrorKind kind;
    std::string message;
};

template <class T> using Expected = std::expected<T, UpdateError>;

[[nodiscard]] inline std::unexpected<UpdateError> fail(ErrorKind kind, std::string message)
{
    return std::unexpected(UpdateError { kind, std::move(message) });
}

}
