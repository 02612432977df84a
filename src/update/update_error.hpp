#pragma once

#include <optional>
#include <string>

#include "core/app_error.hpp"

// Why an update was refused. The page shows one text for every failure; the kinds let callers and tests tell
// a refusal for safety (an insecure address, a bad signature) from a broken network or a full disk. A refusal is
// an AppError of the kind "update" whose code names the ErrorKind.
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

[[nodiscard]] AppError update_error(ErrorKind kind, std::string message);

// The kind of a refusal made by update_error; none for any other error.
[[nodiscard]] std::optional<ErrorKind> error_kind(const AppError& error);

[[nodiscard]] inline std::unexpected<AppError> fail(ErrorKind kind, std::string message)
{
    return std::unexpected(update_error(kind, std::move(message)));
}

}
