/*
 * Translates between ErrorKind and the coded AppError that carries it. update_error and error_kind
 * read the same table in opposite directions, so a kind survives the round trip: Network becomes
 * "network" and is read back as Network.
 */
#include "update/update_error.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace update {

namespace {

constexpr const char* ERROR_KIND_NAME = "update";

// Codes must stay distinct, since error_kind answers the first match. A new kind needs a row here
// and a higher count.
constexpr std::array<std::pair<ErrorKind, const char*>, 10> ERROR_CODES { {
    { ErrorKind::Configuration, "configuration" },
    { ErrorKind::Insecure, "insecure" },
    { ErrorKind::Network, "network" },
    { ErrorKind::Feed, "feed" },
    { ErrorKind::Signature, "signature" },
    { ErrorKind::WrongKey, "wrong_key" },
    { ErrorKind::WrongVersion, "wrong_version" },
    { ErrorKind::Install, "install" },
    { ErrorKind::NothingPending, "nothing_pending" },
    { ErrorKind::Cancelled, "cancelled" },
} };

}

AppError update_error(ErrorKind kind, std::string message)
{
    for (const auto& [known, code] : ERROR_CODES) {
        if (known == kind)
            return AppError::coded(ERROR_KIND_NAME, code, std::move(message));
    }
    // Reached only by a kind without a row in the table; error_kind then reads it back as Install.
    return AppError::coded(ERROR_KIND_NAME, "install", std::move(message));
}

std::optional<ErrorKind> error_kind(const AppError& error)
{
    if (error.kind() != AppError::Kind::Coded || error.kind_name() != ERROR_KIND_NAME)
        return std::nullopt;
    for (const auto& [kind, code] : ERROR_CODES) {
        if (error.code() == code)
            return kind;
    }
    return std::nullopt;
}

}
