// Kills the real host with SIGKILL at random moments while it starts (its "auto" snapshot is written beside the first
// commands), makes snapshots, restores and refreshes the vault,
// then checks that nothing was lost: the live database is sound and holds every acknowledged write, every listed
// snapshot passes its own integrity check, and every copied document is whole.

#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/snapshots.hpp"
#include "db/connection.hpp"
#include "db/database.hpp"
#include "support/files.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int TRIALS_PER_KIND = 30;

enum class Kind { Start, Snapshot, Restore, Vault };

const char* kind_name(Kind kind)
{
    switch (kind) {
    case Kind::Start:
        return "start";
    case Kind::Snapshot:
        return "snapshot";
    case Kind::Restore:
        return "restore";
    case Kind::Vault:
        return "vault";
    }
    return "?";
}

std::string request(const std::string& command, const nlohmann::json& arguments)
{
    return nlohmann::json({ { "id", 1 }, { "cmd", command }, { "args", arguments } }).dump();
}

bool answered_ok(const std::optional<std::string>& line)
{
    return line && nlohmann::json::parse(*line).value("ok", false);
}

// Documents are named by the hash of their content, so a truncated copy shows itself.
std::string document_name(const std::string& content)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".bin", test_files::hash(content));
    return name;
}

class FaultRun {
public:
    FaultRun()
        : m_random(std::random_device {}())
    {
        fs::create_directories(m_chosen);
        fs::create_directories(documents());
        auto connection = db::open(database());
        EXPECT_TRUE(connection);
        EXPECT_TRUE(db::seed_defaults(*connection));
        // A few megabytes, so that every copy takes long enough to be interrupted in the middle.
        auto padded = connection->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80) "
            "INSERT INTO settings (key, value) SELECT 'padding-' || i, hex(randomblob(4000)) FROM n;");
        EXPECT_TRUE(padded);
        for (int i = 0; i < 5; ++i)
            add_document();
    }

    void run(Kind kind)
    {
        auto started = Clock::now();
        int interrupted = 0;
        for (int trial = 0; trial < TRIALS_PER_KIND; ++trial) {
            // The first two trials run to the end, the second (no longer the first copy of everything) measuring the
            // operation; later kills fall anywhere within it.
            bool measuring = trial < 2;
            auto limit = measuring ? std::chrono::microseconds(std::chrono::seconds(30)) : kill_window(kind);
            auto [finished, after] = one_trial(kind, trial, limit);
            if (measuring)
                m_duration[kind] = after;
            interrupted += finished ? 0 : 1;
            std::printf("[fault] %-8s trial %2d: %s after %7.2f ms\n", kind_name(kind), trial,
                finished ? "finished" : "killed  ", after.count() / 1000.0);
            check_nothing_lost(kind, trial);
            if (testing::Test::HasFatalFailure())
                return;
        }
        std::printf("[fault] %s: %d of %d trials killed in the middle, in %.1f s\n", kind_name(kind), interrupted,
            TRIALS_PER_KIND, std::chrono::duration<double>(Clock::now() - started).count());
        std::fflush(stdout);
    }

private:
    fs::path data() const { return m_root / "data"; }
    fs::path database() const { return data() / "corvanest.db"; }
    fs::path documents() const { return data() / "documents"; }
    fs::path vault() const { return m_chosen / "Tarnovelle Backup"; }

    void add_document()
    {
        std::string content(15'000 + m_random() % 30'000, '\0');
        for (auto& byte : content)
            byte = static_cast<char>(m_random());
        test_files::write(documents() / document_name(content), content);
    }

    std::chrono::microseconds kill_window(Kind kind)
    {
        auto full = m_duration[kind].count();
        return std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, full + full / 5)(m_random));
    }

    // Every restore first makes a "pre_restore" snapshot, which no prune follows. Earlier ones, already checked, are
    // removed as a user may remove them, so that the folder does not grow with every trial.
    void remove_checked_pre_restore_snapshots()
    {
        for (const auto& info : backup::list_backups(data() / "backups").value_or(std::vector<backup::BackupInfo> {})) {
            if (info.filename.starts_with("corvanest_pre_restore_"))
                fs::remove(info.path);
        }
    }

    // Acknowledged writes, then the operation, then a kill once `limit` has passed. Answers whether the
    // operation finished before the kill, and when the kill came (or the answer, when it finished).
    std::pair<bool, std::chrono::microseconds> one_trial(Kind kind, int trial, std::chrono::microseconds limit)
    {
        if (kind == Kind::Restore)
            remove_checked_pre_restore_snapshots();
        if (kind == Kind::Start)
            return start_trial(limit);
        HostProcess host(data());
        for (int i = 0; i < 2; ++i) {
            auto key = std::string(kind_name(kind)) + "-" + std::to_string(trial) + "-" + std::to_string(i);
            if (answered_ok(host.call(request("update_setting", { { "key", key }, { "value", "acknowledged" } }))))
                m_acknowledged.insert(key);
            else
                ADD_FAILURE() << "write " << key << " was not answered";
        }

        std::string operation;
        std::string label = std::string(kind_name(kind)) + "-" + std::to_string(trial);
        switch (kind) {
        case Kind::Start:
            break;
        case Kind::Snapshot:
            operation = request("create_backup", { { "label", label } });
            break;
        case Kind::Vault:
            add_document();
            add_document();
            operation = request("backup_vault_to_folder", { { "destination", m_chosen.string() } });
            break;
        case Kind::Restore: {
            // The restored data hold every acknowledged write, so a finished restore loses none of them either.
            if (trial % 2 == 0) {
                auto made = host.call(request("create_backup", { { "label", label } }));
                EXPECT_TRUE(answered_ok(made)) << made.value_or("no answer");
                auto path = nlohmann::json::parse(made.value_or("{}"))["value"].value("path", "");
                operation = request("restore_backup", { { "backupPath", path } });
            } else {
                auto refreshed = host.call(request("backup_vault_to_folder", { { "destination", m_chosen.string() } }));
                EXPECT_TRUE(answered_ok(refreshed)) << refreshed.value_or("no answer");
                operation = request("restore_vault_from_folder", { { "source", m_chosen.string() } });
            }
            break;
        }
        }

        auto sent = Clock::now();
        EXPECT_TRUE(host.send(operation));
        auto answer = host.read_line(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
        auto after = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
        host.kill_now();
        return { answer.has_value(), after };
    }

    // A start, killed once `limit` has passed since the host was started. The manual snapshot asked for at once
    // waits for the start's own, so its answer marks the end of both copies.
    std::pair<bool, std::chrono::microseconds> start_trial(std::chrono::microseconds limit)
    {
        auto started = Clock::now();
        HostProcess host(data());
        EXPECT_TRUE(host.send(request("create_backup", { { "label", "after-start" } })));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - started));
        auto answer = host.read_line(std::max(left, std::chrono::milliseconds(0)));
        auto after = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
        host.kill_now();
        return { answer.has_value(), after };
    }

    static std::string integrity_of(const fs::path& path)
    {
        auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
        if (!connection)
            return "cannot open: " + connection.error();
        auto verdict = db::query_value<std::string>(*connection, "PRAGMA integrity_check");
        return verdict ? *verdict : verdict.error().debug_text();
    }

    void check_documents(const fs::path& folder, const char* where)
    {
        std::error_code error;
        for (fs::directory_iterator entries(folder, error), end; !error && entries != end; entries.increment(error)) {
            auto name = entries->path().filename().string();
            if (name.starts_with(".partial-"))
                continue;
            // A whole document never changes again, so each is read once.
            auto identity = entries->path().string() + "|" + std::to_string(entries->file_size());
            if (m_whole_documents.contains(identity))
                continue;
            EXPECT_EQ(document_name(test_files::read(entries->path())), name) << "a broken document in " << where;
            m_whole_documents.insert(identity);
        }
    }

    void check_nothing_lost(Kind kind, int trial)
    {
        SCOPED_TRACE(std::string(kind_name(kind)) + " trial " + std::to_string(trial));
        {
            // A connection that may write recovers the log of the killed process, as the next start would.
            auto live = db::Connection::open(database(), db::OpenMode::ReadWriteCreate);
            ASSERT_TRUE(live) << live.error();
            EXPECT_EQ(db::query_value<std::string>(*live, "PRAGMA integrity_check").value_or("unreadable"), "ok");
            for (const auto& key : m_acknowledged) {
                auto held = db::query_value<std::int64_t>(*live, "SELECT count(*) FROM settings WHERE key = ?1", key);
                ASSERT_TRUE(held && *held == 1) << "the acknowledged write " << key << " is lost";
            }
        }
        auto listed = backup::list_backups(data() / "backups");
        ASSERT_TRUE(listed);
        for (const auto& info : *listed) {
            auto identity = info.path + "|" + std::to_string(info.size) + "|" + info.created_at;
            if (m_sound_snapshots.contains(identity))
                continue;
            EXPECT_EQ(integrity_of(info.path), "ok") << "the listed snapshot " << info.filename << " is broken";
            m_sound_snapshots.insert(identity);
        }
        if (fs::exists(vault() / "corvanest.db")) {
            EXPECT_EQ(integrity_of(vault() / "corvanest.db"), "ok") << "the vault's database copy is broken";
        }
        check_documents(vault() / "documents", "the vault");
        check_documents(documents(), "the documents folder");
    }

    TempDir m_root;
    fs::path m_chosen = m_root / "chosen";
    std::mt19937 m_random;
    std::map<Kind, std::chrono::microseconds> m_duration;
    std::set<std::string> m_acknowledged;
    std::set<std::string> m_sound_snapshots;
    std::set<std::string> m_whole_documents;
};

// One test per kind of operation, each on its own data folder, so each gets its own time limit and they can run side
// by side.
class FaultInjection : public testing::TestWithParam<Kind> { };

TEST_P(FaultInjection, KillingTheHostAtRandomMomentsLosesNothing)
{
    FaultRun run;
    run.run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultInjection,
    testing::Values(Kind::Start, Kind::Snapshot, Kind::Vault, Kind::Restore),
    [](const testing::TestParamInfo<Kind>& info) {
        std::string name = kind_name(info.param);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    });

}
