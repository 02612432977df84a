#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "update/feed.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/transport.hpp"
#include "update/update_error.hpp"

// The self-update service: it reads the release feed, tells whether a newer release exists, and downloads,
// verifies and installs it in place of the running executable. Nothing downloaded comes near the executable
// before its signature has verified against the configured key; any refusal leaves the executable as it was.
namespace update {

struct Settings {
    std::string endpoint; // the release feed's address
    std::string public_key; // the minisign public key, as the configuration holds it
    std::string current_version;
    std::filesystem::path executable; // the file to replace: the running program's, recorded at start-up
    std::string platform { current_platform() };
    Transport transport { Transport::HttpsOnly };
};

// What a check found: a release newer than the running one.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string current_version;
};

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind;
    std::optional<std::uint64_t> content_length; // Started only, when the server gave it
    std::uint64_t chunk_length { 0 }; // Progress only
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

struct Installed {
    std::string version;
    std::filesystem::path executable; // the path to start again
};

class Updater {
public:
    // Refuses settings whose key or current version cannot be read; the addresses are checked when used.
    [[nodiscard]] static Result<std::unique_ptr<Updater>> create(Settings settings);

    // Reads the feed. None when its release is not newer than the running version; otherwise the release, which
    // is kept for the install that may follow.
    [[nodiscard]] Result<std::optional<UpdateInfo>> check();

    // Downloads the release the last check found (it must be `version`), telling the listener Started, Progress
    // (several, each with the bytes since the one before) and Finished; then verifies and installs it. The
    // signature's trusted comment must be exactly "version:", the feed's version text, " platform:" and this
    // build's platform ("version:1.2.3 platform:linux-x86_64"), and that version newer than the running one.
    [[nodiscard]] Result<Installed> download_and_install(std::string_view version, const DownloadListener& listener);

    // Stops a running fetch from another thread, for the application's shutdown.
    void cancel() { m_cancel = true; }

    const Settings& settings() const { return m_settings; }

private:
    Updater(Settings settings, minisign::PublicKey key, SemVer current);

    Settings m_settings;
    minisign::PublicKey m_key;
    SemVer m_current;
    std::mutex m_mutex;
    std::optional<Release> m_pending;
    std::atomic<bool> m_cancel { false };
};

// The page's view of a found release: {"version","body","date","currentVersion"}, absent values as null.
[[nodiscard]] nlohmann::json update_info_json(const UpdateInfo& info);
// A download event as the page receives it: {"event":"Started","data":{"contentLength":n}} (null when unknown),
// {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}.
[[nodiscard]] nlohmann::json download_event_json(const DownloadEvent& event);

}
