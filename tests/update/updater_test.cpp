/*
 * Drives the updater from feed to installed file against a loopback server, with small shell
 * scripts in place of real executables. A test signs a package with a freshly made minisign key,
 * publishes a feed that names it, and then calls check before download_and_install, because only a
 * release found by the check can be installed. The refusal tests change one input at a time and
 * compare the error kind, the executable and the contents of its folder. The tests after the
 * fixture's need no server: they cover the compiled-in configuration, address rules, version
 * parsing and ordering, error kinds and the staged file.
 */
#include "update/updater.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files/atomic_file.hpp"
#include "lib/app_config.hpp"
#include "support/temp_dir.hpp"
#include "update/installer.hpp"
#include "update/loopback_server.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"
#include "update/transport.hpp"

namespace {

namespace fs = std::filesystem;
using update::DownloadEvent;
using update::ErrorKind;
using update::minisign::Algorithm;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rewriting an existing file keeps its mode, so the 0755 given in SetUp survives each reset of the
// executable. The temporary stream closes at the end of the statement, so the contents can be read
// as soon as this returns.
void write_file(const fs::path& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// Gives the wait status of the shell, which is 0 only when the command ran and exited with 0.
// Input comes from /dev/null, so a tool that asks a question on standard input meets the end of
// the file instead of waiting.
int run(const std::string& command)
{
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
}

// A minisign key pair made for the test, without a password.
struct KeyPair {
    fs::path public_file;
    fs::path secret_file;

    KeyPair(const TempDir& dir, const std::string& name)
        : public_file(dir / (name + ".pub"))
        , secret_file(dir / (name + ".key"))
    {
        EXPECT_EQ(run("minisign -G -W -p " + public_file.string() + " -s " + secret_file.string()), 0)
            << "minisign must be installed (scripts/install-deps.sh)";
    }

    // The form the configuration holds: the base64 of the public-key file.
    std::string configured_key() const
    {
        std::string file = read_file(public_file);
        static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        // Each group of three bytes becomes four characters, padded with '=' where the file ends
        // early. A last group of the single byte 'M' (77) gives 77 >> 2 = 19, 'T', then (77 << 4)
        // & 63 = 16, 'Q', then two pads: "TQ==". The casts to uint8_t keep bytes above 127 from
        // being sign-extended into the other bits of the group.
        for (std::size_t i = 0; i < file.size(); i += 3) {
            std::uint32_t group = std::uint8_t(file[i]) << 16;
            if (i + 1 < file.size())
                group |= std::uint8_t(file[i + 1]) << 8;
            if (i + 2 < file.size())
                group |= std::uint8_t(file[i + 2]);
            encoded += ALPHABET[(group >> 18) & 63];
            encoded += ALPHABET[(group >> 12) & 63];
            encoded += i + 1 < file.size() ? ALPHABET[(group >> 6) & 63] : '=';
            encoded += i + 2 < file.size() ? ALPHABET[group & 63] : '=';
        }
        return encoded;
    }

    // Signs as a release is signed: the trusted comment names the version and the platform
    // ("version:1.0.0 platform:linux-x86_64"). Without a comment the tool writes its own default one.
    std::string sign(const TempDir& dir, const std::string& contents, Algorithm algorithm,
        std::optional<std::string> trusted_comment = "version:1.0.0 platform:linux-x86_64") const
    {
        // Each call overwrites the same two files, so a signature lives on only in the returned
        // text. They lie in the test's own folder, outside the application folder that
        // folder_entries lists.
        auto package = dir / "package.bin";
        auto signature = dir / "package.bin.minisig";
        write_file(package, contents);
        // Without -l the pre-hashed form is expected from the installed tool; the install test
        // confirms the form by parsing the signature.
        std::string legacy = algorithm == Algorithm::Legacy ? " -l" : "";
        // The quotes keep a comment with spaces as one shell argument, so the comment itself must
        // not hold a single quote.
        std::string comment = trusted_comment ? " -t '" + *trusted_comment + "'" : "";
        EXPECT_EQ(run("minisign -S" + legacy + " -s " + secret_file.string() + " -m " + package.string() + " -x "
                      + signature.string() + comment),
            0);
        return read_file(signature);
    }
};

// Both scripts write a line to the path given as their first argument, so running the installed
// file tells which of the two it is.
const std::string OLD_EXECUTABLE = "#!/bin/sh\necho old > \"$1\"\n";
const std::string NEW_EXECUTABLE = "#!/bin/sh\necho new 1.0.0 > \"$1\"\n";

// The members are public because the refusal cases reach them through a plain UpdateService
// reference, which protected access would not allow from a derived test class.
class UpdateService : public ::testing::Test {
public:
    void SetUp() override
    {
        // The executable gets a folder of its own, away from keys and signed packages, so anything
        // else found there was left by the updater.
        fs::create_directories(app_folder);
        write_file(executable, OLD_EXECUTABLE);
        fs::permissions(executable, fs::perms(0755));
    }

    // Each call builds a fresh value, so a test can change one field without affecting the next
    // case. The version 0.9.1 is what feeds are compared with, and the platform selects the feed
    // entry and must also match the trusted comment.
    update::Settings settings() const
    {
        return {
            .endpoint = server->url("/tarnovelle/rc/latest.json"),
            .public_key = release_key.configured_key(),
            .current_version = "0.9.1",
            .executable = executable,
            .platform = "linux-x86_64",
            .transport = update::Transport::LoopbackHttpForTests,
        };
    }

    // Refused settings are recorded as a test failure and give a null pointer, so a test that
    // passes changed settings should assert the result before using it.
    std::unique_ptr<update::Updater> updater(update::Settings chosen)
    {
        auto made = update::Updater::create(std::move(chosen));
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
        return made ? std::move(*made) : nullptr;
    }

    // The Windows entry has a signature that is no signature file; a check for linux-x86_64 must
    // succeed all the same, so only the entry of the running platform may decide.
    nlohmann::json feed(const std::string& version, const std::string& signature) const
    {
        return {
            { "version", version },
            { "notes", "Faster planner.\nNew export." },
            { "date", "2026-12-01T10:00:00Z" },
            { "platforms",
                { { "linux-x86_64", { { "url", server->url("/package") }, { "signature", signature } } },
                    { "windows-x86_64",
                        { { "url", "https://elsewhere.example/setup.exe" }, { "signature", "x" } } } } },
        };
    }

    // Replaces the feed and the package together and must run before the check. Only the package
    // can be sent without a length; the feed keeps the default and carries one.
    void publish(const nlohmann::json& document, const std::string& package, bool content_length = true)
    {
        server->set("/tarnovelle/rc/latest.json", { .body = document.dump() });
        server->set("/package", { .body = package, .content_length = content_length });
    }

    // Only the executable itself is left in its folder: no staged file stays behind.
    std::vector<std::string> folder_entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(app_folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Declared first because the key pair and both paths are built from it in declaration order,
    // and so that the folder is destroyed after the members that use it.
    TempDir dir;
    // Optional so that a test can stop the server thread early with reset(), as the restart test
    // does before it forks.
    std::optional<LoopbackServer> server { std::in_place };
    KeyPair release_key { dir, "release" };
    fs::path app_folder = dir / "app";
    fs::path executable = app_folder / "tarnovelle";
};

// The listener captures this object's address, so a Recorded must stay in place and outlive the
// download it listens to.
struct Recorded {
    std::vector<DownloadEvent> events;
    update::DownloadListener listener()
    {
        return [this](const DownloadEvent& event) { events.push_back(event); };
    }
};

TEST_F(UpdateService, AValidUpdateOfEachSignatureFormInstallsAndRestartsTheRecordedPath)
{
    struct Case {
        Algorithm algorithm;
        bool content_length;
    };
    // The third case leaves out the content length, so that the package ends only when the server
    // closes the connection.
    for (auto [algorithm, content_length] : { Case { Algorithm::Prehashed, true }, Case { Algorithm::Legacy, true },
             Case { Algorithm::Prehashed, false } }) {
        SCOPED_TRACE(std::string(algorithm == Algorithm::Legacy ? "legacy" : "pre-hashed")
            + (content_length ? "" : ", no content length"));
        // The previous round installed the new script; putting the old one back makes each round
        // prove its own replacement.
        write_file(executable, OLD_EXECUTABLE);
        std::string signature = release_key.sign(dir, NEW_EXECUTABLE, algorithm);
        // Guards the test itself: if the tool had written the other form, two rounds would cover
        // the same path unnoticed.
        ASSERT_EQ(update::minisign::parse_signature(signature)->algorithm, algorithm);
        publish(feed("1.0.0", signature), NEW_EXECUTABLE, content_length);
        auto service = updater(settings());

        auto found = service->check();
        // The outer result tells whether the check worked, the inner optional whether it found a
        // newer release.
        ASSERT_TRUE(found.has_value()) << found.error().message();
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ(update::update_info_json(**found),
            nlohmann::json({ { "version", "1.0.0" }, { "body", "Faster planner.\nNew export." },
                { "date", "2026-12-01T10:00:00Z" }, { "currentVersion", "0.9.1" } }));

        Recorded recorded;
        auto installed = service->download_and_install("1.0.0", recorded.listener());
        ASSERT_TRUE(installed.has_value()) << installed.error().message();
        EXPECT_EQ(installed->executable, executable);
        EXPECT_EQ(read_file(executable), NEW_EXECUTABLE);
        EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(folder_entries(), std::vector<std::string> { "tarnovelle" });

        // The least possible sequence is Started, one Progress and Finished; the checks of front,
        // back and the loop between them rely on it.
        ASSERT_GE(recorded.events.size(), 3u);
        EXPECT_EQ(recorded.events.front().kind, DownloadEvent::Kind::Started);
        EXPECT_EQ(recorded.events.front().content_length,
            content_length ? std::optional<std::uint64_t>(NEW_EXECUTABLE.size()) : std::nullopt);
        EXPECT_EQ(recorded.events.back().kind, DownloadEvent::Kind::Finished);
        std::uint64_t received = 0;
        // Skips the first and last event. With exactly three events only index 1 is visited, and
        // its chunk must then be all 32 bytes of NEW_EXECUTABLE.
        for (std::size_t i = 1; i + 1 < recorded.events.size(); ++i) {
            EXPECT_EQ(recorded.events[i].kind, DownloadEvent::Kind::Progress);
            received += recorded.events[i].chunk_length;
        }
        EXPECT_EQ(received, NEW_EXECUTABLE.size());
        // An unknown length must appear as an explicit null in the JSON, not as a missing key.
        nlohmann::json length = content_length ? nlohmann::json(NEW_EXECUTABLE.size()) : nlohmann::json(nullptr);
        EXPECT_EQ(update::download_event_json(recorded.events.front()),
            nlohmann::json({ { "event", "Started" }, { "data", { { "contentLength", length } } } }));
    }

    // The restart starts the program at the recorded path, which is now the new one. The server stops first:
    // the child of a forked test must not find its allocator held by another thread.
    server.reset();
    auto marker = dir / "restarted";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)update::restart_executable(executable, { executable.string(), marker.string() });
        // Reached only when the restart returns, which means it failed. _exit skips destructors
        // and test teardown, which in the child would remove the folder the parent still uses; 127
        // then fails the parent's check for 0.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The marker path was passed as the script's first argument, so this text proves both that the
    // new script ran and that the arguments reached it.
    EXPECT_EQ(read_file(marker), "new 1.0.0\n");
}

// Each case changes one thing about a valid release and is refused at the check or at the install; the executable
// stays as it was and no staged file is left beside it.
TEST_F(UpdateService, RefusalsLeaveTheExecutableUntouched)
{
    // The change gets the feed, package and settings by reference before they are published or
    // used. at_check is true when check() itself must fail, and false when the refusal must come
    // from download_and_install.
    struct Case {
        std::string name;
        std::function<void(UpdateService&, nlohmann::json& feed, std::string& package, update::Settings&)> change;
        ErrorKind kind;
        bool at_check;
    };
    KeyPair other_key(dir, "other");
    // The flipped byte at index 12 is the 'h' of "echo": the first line takes indexes 0 to 9, and
    // 0x68 becomes 0x69. The package keeps its length, so only the signature can reveal the
    // change.
    const std::vector<Case> cases = {
        { "a flipped byte in the package",
            [](UpdateService&, nlohmann::json&, std::string& package, update::Settings&) { package[12] ^= 0x01; },
            ErrorKind::Signature, false },
        { "a package signed with another key",
            [&](UpdateService& test, nlohmann::json& feed, std::string&, update::Settings&) {
                feed["platforms"]["linux-x86_64"]["signature"]
                    = other_key.sign(test.dir, NEW_EXECUTABLE, Algorithm::Prehashed);
            },
            ErrorKind::WrongKey, false },
        { "a tampered trusted comment",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) {
                // get_ref gives a reference into the document, so the edit changes the feed that
                // is published. Both texts have 13 characters, which leaves the layout of the
                // signature file as it was.
                auto& signature = feed["platforms"]["linux-x86_64"]["signature"].get_ref<std::string&>();
                auto at = signature.find("version:1.0.0");
                signature.replace(at, 13, "version:9.9.9");
            },
            ErrorKind::Signature, false },
        { "a signature that is no signature file",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) {
                feed["platforms"]["linux-x86_64"]["signature"] = "untrusted comment: nothing\nAAAA\n";
            },
            ErrorKind::Signature, true },
        { "a package address that is not HTTPS",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) {
                // Not a loopback address, so it is refused even under the transport that lets the
                // tests use plain HTTP.
                feed["platforms"]["linux-x86_64"]["url"] = "http://downloads.example/tarnovelle";
            },
            ErrorKind::Insecure, true },
        { "a loopback feed under the release transport",
            [](UpdateService&, nlohmann::json&, std::string&, update::Settings& settings) {
                settings.transport = update::Transport::HttpsOnly;
            },
            ErrorKind::Insecure, true },
        { "no package for this platform",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) {
                feed["platforms"].erase("linux-x86_64");
            },
            ErrorKind::Feed, true },
        { "an older version",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) { feed["version"] = "0.9.0"; },
            ErrorKind::NothingPending, false },
        { "the running version",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) { feed["version"] = "0.9.1"; },
            ErrorKind::NothingPending, false },
        { "a pre-release of the running version",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) {
                // A pre-release ranks below its release, so 0.9.1-rc.1 is older than the running
                // 0.9.1 and must not be offered.
                feed["version"] = "0.9.1-rc.1";
            },
            ErrorKind::NothingPending, false },
        { "a version that is not strict semver",
            [](UpdateService&, nlohmann::json& feed, std::string&, update::Settings&) { feed["version"] = "v1.0.0"; },
            ErrorKind::Feed, true },
        { "a feed that answers 404",
            [](UpdateService&, nlohmann::json&, std::string&, update::Settings& settings) {
                // The server has no answer stored under the longer path, so it replies with 404.
                settings.endpoint += ".missing";
            },
            ErrorKind::Network, true },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        write_file(executable, OLD_EXECUTABLE);
        // Every case starts from a complete valid release and alters it before publish, so the
        // refusal can be traced to that one change.
        auto document = feed("1.0.0", release_key.sign(dir, NEW_EXECUTABLE, Algorithm::Prehashed));
        std::string package = NEW_EXECUTABLE;
        auto chosen = settings();
        test_case.change(*this, document, package, chosen);
        publish(document, package);
        // The server and its counters live through all cases, so a request made in this one shows
        // only as a difference.
        int feed_requests = server->requests("/tarnovelle/rc/latest.json");
        auto service = updater(chosen);
        ASSERT_TRUE(service);

        auto found = service->check();
        Recorded recorded;
        // Joins both steps into one result, so the kind is compared in one place. A check that
        // works but finds nothing goes on to the install, which must answer NothingPending; that
        // is why the older and equal versions have at_check false.
        auto outcome = [&]() -> Result<void> {
            if (!found)
                return std::unexpected(found.error());
            auto installed = service->download_and_install("1.0.0", recorded.listener());
            if (!installed)
                return std::unexpected(installed.error());
            return {};
        }();
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(update::error_kind(outcome.error()), test_case.kind) << outcome.error().message();
        EXPECT_EQ(!found.has_value(), test_case.at_check) << outcome.error().message();
        if (found && !found->has_value()) {
            EXPECT_EQ(test_case.kind, ErrorKind::NothingPending) << "an older or equal version finds nothing";
        }
        // Selects the loopback feed refused by the release transport, the only Insecure case with
        // "feed" in its name. The case of the insecure package address has to fetch the feed
        // before it can see that address.
        if (test_case.kind == ErrorKind::Insecure && test_case.name.find("feed") != std::string::npos) {
            EXPECT_EQ(server->requests("/tarnovelle/rc/latest.json"), feed_requests) << "nothing was fetched";
        }
        EXPECT_EQ(read_file(executable), OLD_EXECUTABLE);
        EXPECT_EQ(folder_entries(), std::vector<std::string> { "tarnovelle" });
    }
}

// A sound signature covers a package, and only its trusted comment says which build that is. Whoever controls the
// feed can announce an older signed build as a newer version, or a build for another platform; the comment must
// name the announced version and this platform exactly, so such a package is refused after the download and the
// executable stays as it was.
TEST_F(UpdateService, APackageSignedForAnotherVersionThanTheFeedAnnouncesIsRefused)
{
    // Signed with the real release key in every case, so the signature itself verifies and only
    // the trusted comment can cause the refusal.
    const std::string OLDER_BUILD = "#!/bin/sh\necho older 0.9.0 > \"$1\"\n";
    struct Case {
        std::string name;
        std::optional<std::string> trusted_comment;
    };
    // The expected comment is exactly "version:9.9.9 platform:linux-x86_64". Several entries
    // contain the right version or even both right parts, so a search for a substring or a match
    // of the prefix alone would let them through.
    const std::vector<Case> cases = {
        { "an older build signed as what it is", "version:0.9.0 platform:linux-x86_64" },
        { "the running build", "version:0.9.1 platform:linux-x86_64" },
        { "another newer version", "version:9.9.8 platform:linux-x86_64" },
        { "a pre-release of the announced version", "version:9.9.9-rc.1 platform:linux-x86_64" },
        { "the version without its prefix", "9.9.9" },
        { "a space after the prefix", "version: 9.9.9" },
        { "more after the version", "version:9.9.9 extra" },
        { "the version without the platform", "version:9.9.9" },
        { "another platform", "version:9.9.9 platform:linux-aarch64" },
        { "the platform first", "platform:linux-x86_64 version:9.9.9" },
        { "more after the platform", "version:9.9.9 platform:linux-x86_64 extra" },
        { "two spaces before the platform", "version:9.9.9  platform:linux-x86_64" },
        { "an upper-case prefix", "Version:9.9.9" },
        { "the signing tool's default comment", std::nullopt },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        write_file(executable, OLD_EXECUTABLE);
        // The announced 9.9.9 is newer than 0.9.1, so the check finds it and the refusal has to
        // come from the install.
        publish(feed("9.9.9", release_key.sign(dir, OLDER_BUILD, Algorithm::Prehashed, test_case.trusted_comment)),
            OLDER_BUILD);
        auto service = updater(settings());
        auto found = service->check();
        ASSERT_TRUE(found.has_value()) << found.error().message();
        ASSERT_TRUE(found->has_value());

        Recorded recorded;
        auto installed = service->download_and_install("9.9.9", recorded.listener());
        ASSERT_FALSE(installed.has_value());
        // A kind of its own, distinct from Signature: the package is genuine but is not the build
        // that was announced.
        EXPECT_EQ(update::error_kind(installed.error()), ErrorKind::WrongVersion) << installed.error().message();
        EXPECT_EQ(read_file(executable), OLD_EXECUTABLE);
        EXPECT_EQ(folder_entries(), std::vector<std::string> { "tarnovelle" });
    }

    // The same package signed for the version the feed announces installs.
    write_file(executable, OLD_EXECUTABLE);
    // The counterpart to the refusals: the same bytes and key with the matching comment are
    // accepted, which shows that nothing else about the package was being refused.
    publish(
        feed("9.9.9", release_key.sign(dir, OLDER_BUILD, Algorithm::Prehashed, "version:9.9.9 platform:linux-x86_64")),
        OLDER_BUILD);
    auto service = updater(settings());
    ASSERT_TRUE(service->check().has_value());
    Recorded recorded;
    auto installed = service->download_and_install("9.9.9", recorded.listener());
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(read_file(executable), OLDER_BUILD);
}

// The package is written to the staged file as it arrives, never held whole in memory: whenever the download
// is reported, the staged file beside the executable holds exactly the bytes reported so far, and once it is
// finished, the whole package, before anything is verified or installed.
TEST_F(UpdateService, ThePackageGoesToTheStagedFileAsItArrives)
{
    // The length is 12 + 3145728 + 1 = 3145741 bytes, far more than one socket read usually
    // returns, so the file can be watched while it grows.
    std::string package = "#!/bin/sh\n# " + std::string(3 * 1024 * 1024, 'p') + "\n";
    write_file(executable, OLD_EXECUTABLE);
    publish(feed("1.0.0", release_key.sign(dir, package, Algorithm::Prehashed)), package);
    auto service = updater(settings());
    ASSERT_TRUE(service->check().has_value());

    // Finds the staged file by its name prefix, since the rest of the name varies. The size comes
    // from the file system, so bytes still held in a buffer of the process would be missing from
    // it. Without a staged file the result is empty and the later comparison fails.
    auto staged_size = [&]() -> std::optional<std::uintmax_t> {
        for (const auto& name : folder_entries())
            if (name.starts_with(".tarnovelle.update-"))
                return fs::file_size(app_folder / name);
        return std::nullopt;
    };
    std::uint64_t reported = 0;
    std::vector<std::pair<std::uint64_t, std::optional<std::uintmax_t>>> seen;
    std::optional<std::uintmax_t> staged_when_finished;
    // The sizes are taken inside the listener, while the download is still running, and compared
    // afterwards. Chunks of 1000 and 500 bytes would have to give the pairs (1000, 1000) and
    // (1500, 1500).
    auto installed = service->download_and_install("1.0.0", [&](const DownloadEvent& event) {
        if (event.kind == DownloadEvent::Kind::Progress) {
            reported += event.chunk_length;
            seen.emplace_back(reported, staged_size());
        }
        if (event.kind == DownloadEvent::Kind::Finished)
            staged_when_finished = staged_size();
    });
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    ASSERT_FALSE(seen.empty());
    for (const auto& [bytes, on_disk] : seen)
        EXPECT_EQ(on_disk, std::optional<std::uintmax_t>(bytes));
    // Covers the end of the download separately: at Finished the whole package must be on disk and
    // still under its staged name.
    EXPECT_EQ(staged_when_finished, std::optional<std::uintmax_t>(package.size()));
    EXPECT_EQ(read_file(executable), package);
    EXPECT_EQ(folder_entries(), std::vector<std::string> { "tarnovelle" });
}

TEST_F(UpdateService, InstallsOnlyTheReleaseTheCheckFound)
{
    publish(feed("1.0.0", release_key.sign(dir, NEW_EXECUTABLE, Algorithm::Prehashed)), NEW_EXECUTABLE);
    auto service = updater(settings());
    Recorded recorded;
    // The release is already published here, so the refusal comes from the missing check and not
    // from an empty feed.
    auto before_check = service->download_and_install("1.0.0", recorded.listener());
    ASSERT_FALSE(before_check.has_value());
    EXPECT_EQ(update::error_kind(before_check.error()), ErrorKind::NothingPending);

    ASSERT_TRUE(service->check().has_value());
    // 1.0.1 is newer than the running version but is not what the check found, so it must be
    // refused and not replaced by 1.0.0.
    auto other_version = service->download_and_install("1.0.1", recorded.listener());
    ASSERT_FALSE(other_version.has_value());
    EXPECT_EQ(update::error_kind(other_version.error()), ErrorKind::NothingPending);
    // Neither refusal may reach the package or report an event, so both have to be decided before
    // the download starts.
    EXPECT_EQ(server->requests("/package"), 0);
    EXPECT_TRUE(recorded.events.empty());
    EXPECT_EQ(read_file(executable), OLD_EXECUTABLE);
}

// A folder that takes no new file refuses the update before anything is downloaded. The kernel's process folder
// refuses new files even to root, which the tests may run as.
TEST_F(UpdateService, AnUnwritableFolderRefusesBeforeTheDownload)
{
    publish(feed("1.0.0", release_key.sign(dir, NEW_EXECUTABLE, Algorithm::Prehashed)), NEW_EXECUTABLE);
    auto chosen = settings();
    // The folder tested for new files is the parent of this path, /proc/self, as the expected
    // message shows.
    chosen.executable = "/proc/self/status";
    auto service = updater(chosen);
    // The check still succeeds, so the folder matters only once an install is asked for.
    ASSERT_TRUE(service->check().has_value());
    Recorded recorded;
    auto installed = service->download_and_install("1.0.0", recorded.listener());
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(update::error_kind(installed.error()), ErrorKind::Install);
    EXPECT_NE(installed.error().message().find("cannot write into the folder /proc/self"), std::string::npos)
        << installed.error().message();
    EXPECT_EQ(server->requests("/package"), 0);
    EXPECT_TRUE(recorded.events.empty());
}

TEST(UpdateConfiguration, TheCompiledInFeedAndKeyPassTheReleaseRules)
{
    auto config = app_config::build();
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->update.endpoint.ends_with("/tarnovelle/rc/latest.json"));
    EXPECT_TRUE(update::check_address(config->update.endpoint, update::Transport::HttpsOnly).has_value());
    // 152 base64 characters are 38 groups of four, which stand for a key file of 112 to 114 bytes.
    // A key that was cut short or pasted twice would change the count.
    EXPECT_EQ(config->update.public_key.size(), 152u);
    // The executable does not exist, so create has to accept the settings without opening it.
    // Transport and platform keep their defaults.
    auto made = update::Updater::create({ .endpoint = config->update.endpoint,
        .public_key = config->update.public_key,
        .current_version = config->version_text,
        .executable = "/nonexistent" });
    EXPECT_TRUE(made.has_value()) << made.error().message();
}

TEST(UpdateTransport, OnlyHttpsAndInTestBuildsLoopbackHttp)
{
    using update::Transport;
    // The scheme is matched without regard to case, as the second address shows.
    for (std::string_view accepted : { "https://updates.example/latest.json", "HTTPS://updates.example/x" }) {
        SCOPED_TRACE(accepted);
        EXPECT_TRUE(update::check_address(accepted, Transport::HttpsOnly).has_value());
    }
    // The same address must be refused for a release and accepted for tests, with or without a
    // port.
    for (std::string_view loopback : { "http://127.0.0.1:8080/latest.json", "http://127.0.0.1/latest.json" }) {
        SCOPED_TRACE(loopback);
        EXPECT_FALSE(update::check_address(loopback, Transport::HttpsOnly).has_value());
        EXPECT_TRUE(update::check_address(loopback, Transport::LoopbackHttpForTests).has_value());
    }
    for (std::string_view refused : { "http://updates.example/latest.json", "http://127.0.0.1.example/latest.json",
             "http://localhost:8080/latest.json", "ftp://updates.example/latest.json", "file:///tmp/latest.json",
             "https://", "" }) {
        SCOPED_TRACE(refused);
        auto checked = update::check_address(refused, Transport::LoopbackHttpForTests);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(update::error_kind(checked.error()), ErrorKind::Insecure);
    }
}

TEST(SemanticVersion, StrictParsing)
{
    // 18446744073709551615 is 2^64 - 1, the largest number that must fit; one more is in the
    // refused list, so an overflow has to be detected and must not wrap round to 0. A hyphen
    // inside a pre-release identifier is allowed.
    for (std::string_view accepted : { "0.9.1", "1.0.0", "1.0.0-rc.1", "1.0.0-alpha-1.x", "1.0.0+build.7",
             "1.0.0-0.3.7+exp.sha.5114f85", "18446744073709551615.0.0" }) {
        SCOPED_TRACE(accepted);
        EXPECT_TRUE(update::parse_semver(accepted).has_value());
    }
    // Leading zeros are refused in the core numbers and in numeric pre-release identifiers
    // ("1.0.0-01"), as are empty identifiers ("1.0.0-rc..1", "1.0.0+"). Spaces at either end are
    // not trimmed.
    for (std::string_view refused : { "", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-01",
             "1.0.0-rc..1", "1.0.0+", "1.0.0-rc_1", " 1.0.0", "1.0.0 ", "18446744073709551616.0.0", "-1.0.0" }) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(update::parse_semver(refused).has_value());
    }
}

TEST(SemanticVersion, Precedence)
{
    // Numeric parts compare as numbers: beta.2 comes before beta.11 and 0.9.2 before 0.10.0, where
    // comparing text would reverse both. A numeric identifier ranks below a word (alpha.1 before
    // alpha.beta), and a shorter list below a longer one that begins the same way.
    const std::vector<std::string_view> ascending = { "0.9.0", "0.9.1-alpha", "0.9.1-alpha.1", "0.9.1-alpha.beta",
        "0.9.1-beta", "0.9.1-beta.2", "0.9.1-beta.11", "0.9.1-rc.1", "0.9.1", "0.9.2", "0.10.0", "1.0.0", "10.0.0" };
    // The 13 versions give 12 neighbouring pairs, each compared both ways so that the two
    // directions must agree.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + std::string(ascending[i + 1]));
        EXPECT_EQ(update::compare(*update::parse_semver(ascending[i]), *update::parse_semver(ascending[i + 1])),
            std::strong_ordering::less);
        EXPECT_EQ(update::compare(*update::parse_semver(ascending[i + 1]), *update::parse_semver(ascending[i])),
            std::strong_ordering::greater);
    }
    // Build metadata after '+' takes no part in precedence, so two builds of one version are equal
    // and neither would count as an update.
    EXPECT_EQ(update::compare(*update::parse_semver("1.0.0+a"), *update::parse_semver("1.0.0+b")),
        std::strong_ordering::equal);
}

// A refusal is an AppError like every other below the commands; its kind survives the trip, and an error made
// elsewhere is no refusal of the update service.
TEST(UpdateErrors, TheKindTravelsWithTheError)
{
    for (ErrorKind kind : { ErrorKind::Configuration, ErrorKind::Insecure, ErrorKind::Network, ErrorKind::Feed,
             ErrorKind::Signature, ErrorKind::WrongKey, ErrorKind::WrongVersion, ErrorKind::Install,
             ErrorKind::NothingPending, ErrorKind::Cancelled }) {
        SCOPED_TRACE(static_cast<int>(kind));
        AppError error = update::update_error(kind, "the reason");
        EXPECT_EQ(update::error_kind(error), kind);
        EXPECT_EQ(error.message(), "the reason");
        EXPECT_EQ(error.display_text(), "the reason");
        EXPECT_FALSE(error.is_validation());
    }
    // One of these is created with "install", yet it must not be taken for ErrorKind::Install: the
    // kind has to come from update_error and not from matching words.
    for (const AppError& other :
        { AppError::validation("the reason"), coded_validation_error("install", "x"), AppError::database(1, "x") }) {
        SCOPED_TRACE(other.debug_text());
        EXPECT_EQ(update::error_kind(other), std::nullopt);
    }
}

// The staged executable is written through the one durable write: beside the executable, from the process's one
// counter of temporary names, with the executable's own mode.
TEST(UpdateInstaller, TheStagedFileIsADurableWriteWithTheExecutablesMode)
{
    TempDir dir;
    auto executable = dir / "tarnovelle";
    write_file(executable, "old");
    // 0750 is an unusual mode for a new file, so finding it after the commit shows that it was
    // taken from the old executable.
    fs::permissions(executable, fs::perms(0750));
    // Read before create, which uses this number for its name and moves the counter on by one.
    // With process 4711 and counter 7 the name would be ".tarnovelle.update-4711-7".
    std::uint64_t next = files::detail::peek_atomic_save_counter();
    auto staged = update::StagedExecutable::create(executable);
    ASSERT_TRUE(staged.has_value()) << staged.error().message();
    auto staged_name = ".tarnovelle.update-" + std::to_string(::getpid()) + "-" + std::to_string(next);
    EXPECT_TRUE(fs::exists(dir / staged_name));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), next + 1);
    const std::string contents = "new";
    ASSERT_TRUE(staged->commit({ reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size() }));
    EXPECT_EQ(read_file(executable), "new");
    EXPECT_EQ(fs::status(executable).permissions() & fs::perms::all, fs::perms(0750));
    // The staged name is gone after the commit, so the new contents are left only under the
    // executable's name.
    EXPECT_FALSE(fs::exists(dir / staged_name));

    // Only the permission bits are kept: a setuid or setgid bit on the old file is not given to the new one.
    fs::permissions(executable, fs::perms(06755));
    auto privileged = update::StagedExecutable::create(executable);
    ASSERT_TRUE(privileged.has_value()) << privileged.error().message();
    ASSERT_TRUE(privileged->commit({ reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size() }));
    // fs::perms::all covers only 0777 and would hide the special bits, so the raw mode is read and
    // masked with 07777: 06755 before, 0755 after.
    struct stat installed { };
    ASSERT_EQ(::stat(executable.c_str(), &installed), 0);
    EXPECT_EQ(installed.st_mode & 07777, 0755u);
    // The first staged object has already been committed, so a second commit must fail with an
    // error and not replace the executable again.
    auto again = staged->commit({ reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size() });
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(update::error_kind(again.error()), ErrorKind::Install);
    EXPECT_EQ(again.error().message(), "the new executable was already installed");
}

}
