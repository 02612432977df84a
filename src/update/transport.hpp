#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_error.hpp"

// Fetching the release feed and the package over HTTPS only. A build of the tests (and only such a build: the
// definition is set by the test library variant, never by the application's) may also reach plain HTTP on
// 127.0.0.1, where the tests serve their feeds.
namespace update {

enum class Transport {
    HttpsOnly,
#ifdef TARNOVELLE_UPDATE_LOOPBACK_HTTP
    LoopbackHttpForTests,
#endif
};

// Whether the address may be fetched under the transport: "https://" (in any letter case), or in test builds
// "http://127.0.0.1" with an optional port.
[[nodiscard]] Result<void> check_address(std::string_view url, Transport transport);

struct FetchHandlers {
    // Once, when the successful answer's headers have arrived; the body's length when the server gave one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // For every piece of the body as it arrives.
    std::function<void(std::span<const std::uint8_t> chunk)> received;
    // When given, every piece of the body goes here (before `received`) instead of into memory, and the fetch
    // answers an empty body. A piece it refuses (false) ends the transfer as a failure.
    std::function<bool(std::span<const std::uint8_t> chunk)> store;
};

struct FetchLimits {
    std::uint64_t max_bytes;
    long total_timeout_seconds; // 0: no limit on the whole transfer, only on stalls
};

// Fetches the address into memory (or, with handlers.store, hands it on piece by piece). Refuses non-HTTPS addresses
// before any connection, follows redirects to HTTPS addresses only, verifies the server's certificate, and treats any
// answer but 200 as a failure. Setting `cancel` from another thread stops the transfer.
[[nodiscard]] Result<std::vector<std::uint8_t>> fetch(std::string_view url, Transport transport, FetchLimits limits,
    const FetchHandlers& handlers, const std::atomic<bool>& cancel);

}
