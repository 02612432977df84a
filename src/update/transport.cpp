/*
 * Fetches one address with libcurl, blocking the calling thread until the transfer ends. fetch
 * checks the address, sets up a handle and runs it; meanwhile libcurl calls on_header, on_body and
 * on_progress, which share one Transfer on fetch's stack. on_header opens the gate at the final
 * answer's blank line, and only then does on_body count and deliver bytes. A callback can only
 * tell libcurl to stop, so it leaves the reason in a Transfer flag that fetch reads afterwards.
 */
#include "update/transport.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace update {

namespace {

constexpr long CONNECT_TIMEOUT_SECONDS = 20;
// A transfer that moves less than one byte a second for this long has stalled.
constexpr long STALL_SECONDS = 60;

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_lower(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::ranges::equal(text.substr(0, prefix.size()), prefix,
            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b; });
}

bool is_loopback_http(std::string_view url)
{
    constexpr std::string_view LOOPBACK = "http://127.0.0.1";
    if (!starts_with_lower(url, LOOPBACK))
        return false;
    auto rest = url.substr(LOOPBACK.size());
    // The host must end where the prefix ends. A last number of 10 instead of 1 also matches the
    // prefix, but leaves "0" here and is refused.
    return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

// The enumerator exists only when the macro is defined, so the comparison has to stay inside the
// #ifdef; other builds answer false for every transport.
bool loopback_allowed(Transport transport)
{
#ifdef TARNOVELLE_UPDATE_LOOPBACK_HTTP
    return transport == Transport::LoopbackHttpForTests;
#else
    (void)transport;
    return false;
#endif
}

// call_once keeps concurrent first fetches from running libcurl's global setup at the same time.
void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one fetch, reached by the callbacks through libcurl's untyped pointer. It holds
// references to the caller's handlers and cancel flag, so it must not outlive the fetch call.
struct Transfer {
    CURL* curl;
    const FetchHandlers& handlers;
    const std::atomic<bool>& cancel;
    std::uint64_t max_bytes;
    std::vector<std::uint8_t> body;
    std::uint64_t length { 0 }; // of the body so far
    bool started { false };
    bool too_large { false };
    bool not_stored { false };
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* pointer)
{
    auto& transfer = *static_cast<Transfer*>(pointer);
    std::string_view line(data, size * count);
    // The blank line ends one answer's headers; redirects bring several answers, only a 200 starts the body.
    if (line != "\r\n" && line != "\n")
        return size * count;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 || transfer.started)
        return size * count;
    transfer.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An announced length over the limit ends the transfer before any body byte is taken and
    // before the started handler is told. libcurl gives -1 when the server named no length;
    // on_body's running count then enforces the limit.
    if (length >= 0 && static_cast<std::uint64_t>(length) > transfer.max_bytes) {
        transfer.too_large = true;
        return 0;
    }
    if (transfer.handlers.started)
        transfer.handlers.started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* pointer)
{
    auto& transfer = *static_cast<Transfer*>(pointer);
    std::size_t length = size * count;
    if (!transfer.started)
        return length; // the body of a redirect or an error answer
    // Checked before the piece is stored, so at most max_bytes are ever handed on. A body of
    // exactly max_bytes passes; one byte more ends the transfer.
    if (transfer.length + length > transfer.max_bytes) {
        transfer.too_large = true;
        return 0;
    }
    transfer.length += length;
    auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    // A piece counts as received only once it has been kept: a refused one returns 0, which
    // libcurl takes as a write error, and never reaches the received handler.
    if (!transfer.handlers.store) {
        transfer.body.insert(transfer.body.end(), bytes, bytes + length);
    } else if (!transfer.handlers.store({ bytes, length })) {
        transfer.not_stored = true;
        return 0;
    }
    if (transfer.handlers.received)
        transfer.handlers.received({ bytes, length });
    return length;
}

// A nonzero answer makes libcurl abort. It also calls this while no data moves, so a cancel takes
// effect on a silent connection too.
int on_progress(void* pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(pointer)->cancel.load() ? 1 : 0;
}

}

Result<void> check_address(std::string_view url, Transport transport)
{
    if (starts_with_lower(url, "https://") && url.size() > 8)
        return {};
    if (loopback_allowed(transport) && is_loopback_http(url))
        return {};
    return fail(ErrorKind::Insecure, "the address " + std::string(url) + " is not an HTTPS address");
}

Result<std::vector<std::uint8_t>> fetch(std::string_view url, Transport transport, FetchLimits limits,
    const FetchHandlers& handlers, const std::atomic<bool>& cancel)
{
    if (auto allowed = check_address(url, transport); !allowed)
        return std::unexpected(allowed.error());
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return fail(ErrorKind::Network, "the download could not be set up");

    Transfer transfer {
        .curl = curl.get(), .handlers = handlers, .cancel = cancel, .max_bytes = limits.max_bytes, .body = {}
    };
    std::string address(url);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, loopback_allowed(transport) ? "http,https" : "https");
    // Redirects stay limited to HTTPS even where loopback HTTP is allowed for the first address.
    // check_address sees only that first address, so this option is what holds for the later ones.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which would be process-wide and
    // unsuitable for fetches on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, STALL_SECONDS);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.total_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Tarnovelle-updater");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // libcurl leaves the progress callback uncalled by default; without this line on_progress
    // would never run and cancel would not stop a transfer.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    CURLcode result = curl_easy_perform(handle);
    // The order of these checks picks the message. An abort by a callback also makes result an
    // error, so the specific causes come before the general one. A cancel set just as the transfer
    // completes still discards its result.
    if (cancel.load())
        return fail(ErrorKind::Cancelled, "the download was cancelled");
    if (transfer.not_stored)
        return fail(ErrorKind::Install, "the download from " + address + " could not be stored");
    if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED)
        return fail(ErrorKind::Network, "the answer from " + address + " is larger than allowed");
    if (result != CURLE_OK)
        return fail(ErrorKind::Network, "fetching " + address + " failed: " + curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts a 404 as a completed transfer, so CURLE_OK alone does not mean success.
    if (status != 200 || !transfer.started)
        return fail(ErrorKind::Network, "fetching " + address + " answered HTTP " + std::to_string(status));
    // Empty when a store handler took the pieces.
    return std::move(transfer.body);
}

}
