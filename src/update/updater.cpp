/*
 * Finds, downloads, verifies and installs a newer release. check fetches the feed and, if its
 * release is newer and usable, keeps it in m_pending; download_and_install needs that release,
 * streams its package into a staged file, and installs the file only after the signature and the
 * signed build have been checked. m_mutex guards m_pending alone and is not held during network or
 * file work. m_cancel is passed to both fetches. The JSON functions at the end turn results and
 * events into what the page receives.
 */
#include "update/updater.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "update/installer.hpp"

namespace update {

namespace {

// The feed is collected in memory, so it gets a small limit of 1 MiB and one minute in all. A
// package may take as long as it needs on a slow line; only the size limit and the stall timeout
// end it.
constexpr FetchLimits FEED_LIMITS { .max_bytes = 1024 * 1024, .total_timeout_seconds = 60 };
constexpr FetchLimits PACKAGE_LIMITS { .max_bytes = 512ull * 1024 * 1024, .total_timeout_seconds = 0 };
// Progress is told at most this often; the chunks in between are added up, so the lengths still sum to the
// whole download.
constexpr std::chrono::milliseconds PROGRESS_INTERVAL { 100 };
// The trusted comment of a package's signature is exactly "version:{version} platform:{platform}": the version the
// feed announces and this build's platform, as named in the feed's "platforms".
constexpr std::string_view SIGNED_VERSION_PREFIX = "version:";
constexpr std::string_view SIGNED_PLATFORM_PREFIX = " platform:";

// Whoever controls the feed could otherwise announce an old signed build as a new version, or a build for another
// platform (which would install, and then not start): the signature is sound, but only its trusted comment says
// which build it covers. Called once the signature has verified, so the comment is the signer's own.
Result<void> check_signed_build(
    const std::string& comment, const Release& release, const SemVer& current, std::string_view platform)
{
    std::string expected = std::string(SIGNED_VERSION_PREFIX) + release.version_text
        + std::string(SIGNED_PLATFORM_PREFIX) + std::string(platform);
    if (comment != expected)
        return fail(ErrorKind::WrongVersion,
            "the package is signed as \"" + comment + "\", not as \"" + expected + "\" as the feed announces");
    // The match above makes version_text the signed text, so this compares the signed version with
    // the running one. An equal version is refused, and so is one that differs only in build
    // metadata.
    auto signed_version = parse_semver(release.version_text);
    if (!signed_version || compare(*signed_version, current) != std::strong_ordering::greater)
        return fail(ErrorKind::WrongVersion, "the package's signed version is not newer than the running one");
    return {};
}

// Merges the sizes of small chunks into fewer Progress events. With the last report at 0 ms, 16000
// bytes at 40 ms are held back, and 16000 more at 110 ms send one event of 32000. It keeps a
// reference to the listener, which must outlive it.
class ProgressCoalescer {
public:
    explicit ProgressCoalescer(const DownloadListener& listener)
        : m_listener(listener)
    {
    }

    void add(std::uint64_t length)
    {
        m_unreported += length;
        auto now = std::chrono::steady_clock::now();
        if (now - m_last >= PROGRESS_INTERVAL)
            flush(now);
    }

    // Also called without an argument after the last chunk, to report what the interval still held
    // back. With nothing unreported it sends no event.
    void flush(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now())
    {
        m_last = now;
        if (m_unreported == 0 || !m_listener)
            return;
        m_listener({ .kind = DownloadEvent::Kind::Progress, .content_length = {}, .chunk_length = m_unreported });
        m_unreported = 0;
    }

private:
    const DownloadListener& m_listener;
    std::uint64_t m_unreported { 0 };
    std::chrono::steady_clock::time_point m_last {};
};

}

Updater::Updater(Settings settings, minisign::PublicKey key, SemVer current)
    : m_settings(std::move(settings))
    , m_key(key)
    , m_current(std::move(current))
{
}

// Parses the key and the running version once, so that an Updater always holds usable values for
// both.
Result<std::unique_ptr<Updater>> Updater::create(Settings settings)
{
    auto key = minisign::parse_public_key(settings.public_key);
    if (!key)
        return std::unexpected(key.error());
    auto current = parse_semver(settings.current_version);
    if (!current)
        return fail(
            ErrorKind::Configuration, "the running version " + settings.current_version + " is not a semantic version");
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<Updater>(new Updater(std::move(settings), *key, std::move(*current)));
}

Result<std::optional<UpdateInfo>> Updater::check()
{
    // Without handlers the body is gathered in memory and returned.
    auto text = fetch(m_settings.endpoint, m_settings.transport, FEED_LIMITS, {}, m_cancel);
    if (!text)
        return std::unexpected(text.error());
    auto release
        = parse_feed(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), m_settings.platform);
    if (!release)
        return std::unexpected(release.error());

    // Locked only after the fetch, so a slow server does not block a download_and_install that
    // needs the mutex. A failed fetch or an unreadable feed has returned by now and leaves an
    // earlier found release pending.
    std::lock_guard guard(m_mutex);
    // Cleared before the checks below, so a release that is not newer or is refused leaves nothing
    // to install.
    m_pending.reset();
    if (compare(release->version, m_current) != std::strong_ordering::greater)
        return std::optional<UpdateInfo>();
    // Asked only after the version check: a missing package is an error only if the release would
    // have been an update.
    if (!release->package)
        return fail(
            ErrorKind::Feed, "the release " + release->version_text + " has no package for " + m_settings.platform);
    // The address and signature are examined already here, so a release that could not be
    // installed for these reasons is never offered. The parsed signature is dropped and parsed
    // again for the install.
    if (auto allowed = check_address(release->package->url, m_settings.transport); !allowed)
        return std::unexpected(allowed.error());
    if (auto signature = minisign::parse_signature(release->package->signature); !signature)
        return std::unexpected(signature.error());

    UpdateInfo info {
        .version = release->version_text,
        .notes = release->notes,
        .date = release->date,
        .current_version = m_settings.current_version,
    };
    // info has copied its texts by now; release must not be read after this move.
    m_pending = std::move(*release);
    return std::optional<UpdateInfo>(std::move(info));
}

Result<Installed> Updater::download_and_install(std::string_view version, const DownloadListener& listener)
{
    std::optional<Release> release;
    {
        std::lock_guard guard(m_mutex);
        // Works on a copy, so a check running during the download cannot change the release being
        // installed.
        release = m_pending;
    }
    // Compares the text, not the precedence: "1.2.3+a" does not match a pending "1.2.3", although
    // compare calls them equal.
    if (!release || release->version_text != version)
        return fail(ErrorKind::NothingPending, "no update to version " + std::string(version) + " has been found");
    // check stores a release in m_pending only after finding its package, so the dereference
    // holds.
    const Package& package = *release->package;
    if (auto allowed = check_address(package.url, m_settings.transport); !allowed)
        return std::unexpected(allowed.error());
    auto signature = minisign::parse_signature(package.signature);
    if (!signature)
        return std::unexpected(signature.error());
    // Created before the fetch, so a failure to set up the staged file is reported before any
    // package byte is downloaded.
    auto staged = StagedExecutable::create(m_settings.executable);
    if (!staged)
        return std::unexpected(staged.error());

    ProgressCoalescer progress(listener);
    // The store handler can answer only true or false, so the staged file's own error is kept here
    // and preferred below to fetch's general message.
    std::optional<AppError> store_failure;
    FetchHandlers handlers {
        .started =
            [&](std::optional<std::uint64_t> length) {
                if (listener)
                    listener({ .kind = DownloadEvent::Kind::Started, .content_length = length });
            },
        .received = [&](std::span<const std::uint8_t> chunk) { progress.add(chunk.size()); },
        // The package goes to the staged file as it arrives and is never held in memory whole.
        .store =
            [&](std::span<const std::uint8_t> chunk) {
                auto written = staged->append(chunk);
                if (!written)
                    store_failure = written.error();
                return written.has_value();
            },
    };
    auto fetched = fetch(package.url, m_settings.transport, PACKAGE_LIMITS, handlers, m_cancel);
    if (!fetched)
        return std::unexpected(store_failure.value_or(fetched.error()));
    // The held-back remainder must be told before Finished, or the reported lengths would fall
    // short of the download. Finished marks the end of the transfer only; verification and
    // installation can still fail after it.
    progress.flush();
    if (listener)
        listener({ .kind = DownloadEvent::Kind::Finished, .content_length = std::nullopt });

    // Verified as it lies in the staged file, which is what is installed.
    auto checked = staged->check_written([&](std::span<const std::uint8_t> contents) -> Result<void> {
        TRY(minisign::verify(m_key, *signature, contents));
        return check_signed_build(signature->trusted_comment, *release, m_current, m_settings.platform);
    });
    if (!checked)
        return std::unexpected(checked.error());
    // m_pending is cleared only after a successful install, so a failed attempt can be repeated
    // without a new check.
    if (auto installed = staged->install_written(); !installed)
        return std::unexpected(installed.error());
    {
        std::lock_guard guard(m_mutex);
        m_pending.reset();
    }
    return Installed { .version = release->version_text, .executable = m_settings.executable };
}

nlohmann::json update_info_json(const UpdateInfo& info)
{
    // Both branches become a json value, so an absent text is an explicit null and the key stays
    // in the object.
    auto or_null = [](const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; };
    return {
        { "version", info.version },
        { "body", or_null(info.notes) },
        { "date", or_null(info.date) },
        { "currentVersion", info.current_version },
    };
}

nlohmann::json download_event_json(const DownloadEvent& event)
{
    switch (event.kind) {
    case DownloadEvent::Kind::Started:
        return { { "event", "Started" },
            { "data",
                { { "contentLength", event.content_length ? nlohmann::json(*event.content_length) : nullptr } } } };
    case DownloadEvent::Kind::Progress:
        // The doubled braces matter: a list of pairs headed by strings becomes an object, while a
        // single pair of braces would make "data" a two-element array.
        return { { "event", "Progress" }, { "data", { { "chunkLength", event.chunk_length } } } };
    case DownloadEvent::Kind::Finished:
        return { { "event", "Finished" } };
    }
    // Reached only if kind holds a value outside the three enumerators.
    return nullptr;
}

}
