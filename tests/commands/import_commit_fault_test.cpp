// Kills the real host with SIGKILL at random moments while it commits a large reviewed batch on a shared account,
// then checks that the commit happened whole or not at all: the database is sound, and either every row reached
// both profiles with the participants and the audit row and the staging area is empty, or the ledger holds none
// of the batch and the batch is still staging with every row.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "db/database.hpp"
#include "services/import_service.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The sanitizers make every statement several times slower; their run keeps the same checks on a smaller batch
// and fewer kills, so that it stays within the time of the plain run.
#if defined(__SANITIZE_ADDRESS__)
constexpr int ROWS = 5'000;
constexpr int TRIALS = 12;
#else
constexpr int ROWS = 20'000;
constexpr int TRIALS = 50;
#endif

const char* const SHOPS[] = { "Jumbo", "Albert Heijn", "Lidl", "Bakkerij de Graaf", "HEMA" };

std::string ing_file()
{
    std::string file
        = R"x("Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag")x"
          "\r\n";
    for (int n = 0; n < ROWS; ++n) {
        char line[512];
        std::snprintf(line, sizeof line,
            "\"2025%02d%02d\";\"%s %d\";\"NL01INGB0001234567\";\"NL02RABO0009876543\";\"BA\";\"Af\";\"%d,%02d\";"
            "\"Betaalautomaat\";\"Pasvolgnr: %d Transactie: %d\";\"1.000,00\";\"\"\r\n",
            1 + n % 12, 1 + n % 28, SHOPS[n % 5], n % 40, 1 + n % 300, n % 100, n % 9, n);
        file += line;
    }
    return file;
}

std::string request(int id, const std::string& command, const nlohmann::json& arguments)
{
    return nlohmann::json({ { "id", id }, { "cmd", command }, { "args", arguments } }).dump();
}

class CommitKills {
public:
    CommitKills()
    {
        fs::create_directories(m_template.parent_path());
        auto connection = db::open(m_template);
        EXPECT_TRUE(connection);
        EXPECT_TRUE(db::seed_defaults(*connection));
        // Account 1 is shared by the owner (profile 1) and profile 2, who files the rows under its own category.
        EXPECT_TRUE(connection->execute_batch(R"(
            INSERT INTO persons (id, name) VALUES (2, 'Sam');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (101, 1, 'Boodschappen', 'outflow');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (201, 2, 'Eten', 'outflow');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Gezamenlijk', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (2, 1);
            INSERT INTO import_mappings (person_id, counterparty_pattern, category_id)
                VALUES (1, 'jumbo', 101), (1, 'albert', 101), (1, 'lidl', 101), (1, 'bakkerij', 101), (1, 'hema', 101);
        )"));
        auto staged = import_service::parse_and_stage(*connection, 1, ing_file());
        EXPECT_TRUE(staged) << (staged ? "" : staged.error().debug_text());
        if (staged)
            m_batch = staged->batch_id;
        auto confirmed = db::query_value<std::int64_t>(
            *connection, "SELECT COUNT(*) FROM import_staging WHERE is_confirmed = 1 AND duplicate_of_id IS NULL");
        EXPECT_EQ(confirmed.value_or(-1), ROWS);
        // Every trial starts from a copy of this one file.
        EXPECT_TRUE(connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    void run()
    {
        auto started = Clock::now();
        int killed = 0;
        std::random_device seed_source;
        auto seed = seed_source();
        std::mt19937 random(seed);
        std::printf("[commit-kill] %d trials of a %d-row batch, seed %u\n", TRIALS, ROWS, seed);
        std::chrono::microseconds full { 0 };
        for (int trial = 0; trial < TRIALS; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            // The first trial runs to the end and measures the commit; later kills fall anywhere within it.
            auto limit = trial == 0 ? std::chrono::microseconds(std::chrono::minutes(2))
                                    : std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(
                                        0, full.count() + full.count() / 5)(random));
            auto [finished, after] = one_trial(limit);
            if (trial == 0) {
                ASSERT_TRUE(finished) << "the measuring commit did not finish";
                full = after;
            }
            killed += finished ? 0 : 1;
            check_whole_or_nothing(finished);
            if (testing::Test::HasFailure())
                return;
        }
        std::printf("[commit-kill] %d trials, %d killed in the middle, %d finished, commit %.0f ms, in %.1f s\n",
            TRIALS, killed, TRIALS - killed, full.count() / 1000.0,
            std::chrono::duration<double>(Clock::now() - started).count());
        std::fflush(stdout);
    }

private:
    fs::path data() const { return m_root / "data"; }
    fs::path database() const { return data() / "corvanest.db"; }

    std::pair<bool, std::chrono::microseconds> one_trial(std::chrono::microseconds limit)
    {
        fs::remove_all(data());
        fs::create_directories(data());
        fs::copy_file(m_template, database());
        HostProcess host(data());
        // The host has opened the database once it answers; only the commit itself is timed and killed.
        auto ready = host.call(request(1, "list_import_batches", { { "personId", 1 } }));
        EXPECT_TRUE(ready && nlohmann::json::parse(*ready).value("ok", false)) << ready.value_or("no answer");
        auto sent = Clock::now();
        EXPECT_TRUE(host.send(request(2, "commit_import",
            { { "batchId", m_batch }, { "personId", 1 }, { "accountId", 1 }, { "skipBeforeStart", false } })));
        // The event line comes first, then the answer.
        bool finished = false;
        for (auto deadline = sent + limit;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            auto line = host.read_line(left);
            if (!line)
                break;
            auto parsed = nlohmann::json::parse(*line);
            if (parsed.contains("id")) {
                EXPECT_EQ(parsed["value"]["imported"], ROWS) << *line;
                finished = true;
                break;
            }
        }
        auto after = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
        host.kill_now();
        return { finished, after };
    }

    void check_whole_or_nothing(bool finished)
    {
        // A connection that may write recovers the log of the killed process, as the next start would.
        auto live = db::Connection::open(database(), db::OpenMode::ReadWriteCreate);
        ASSERT_TRUE(live) << live.error();
        EXPECT_EQ(db::query_value<std::string>(*live, "PRAGMA integrity_check").value_or("unreadable"), "ok");
        auto number = [&](const std::string& sql) {
            auto value = db::query_value<std::int64_t>(*live, sql, m_batch);
            EXPECT_TRUE(value) << sql;
            return value.value_or(-1);
        };
        auto status
            = db::query_value<std::string>(*live, "SELECT status FROM import_batches WHERE batch_id = ?1", m_batch);
        ASSERT_TRUE(status);
        std::int64_t owner_rows
            = number("SELECT COUNT(*) FROM transactions WHERE import_batch_id = ?1 AND person_id = 1");
        std::int64_t shared_rows
            = number("SELECT COUNT(*) FROM transactions WHERE import_batch_id = ?1 AND person_id = 2");
        std::int64_t staged = number("SELECT COUNT(*) FROM import_staging WHERE batch_id = ?1");
        std::int64_t participants = number("SELECT COUNT(*) FROM import_batch_participants WHERE batch_id = ?1");
        std::int64_t audits = number(
            "SELECT COUNT(*) FROM audit_log WHERE table_name = 'imports' AND action = 'commit' AND new_values LIKE "
            "'%' || ?1 || '%'");
        std::string found = *status + ": " + std::to_string(owner_rows) + " + " + std::to_string(shared_rows)
            + " transactions, " + std::to_string(staged) + " staged, " + std::to_string(participants)
            + " participants, " + std::to_string(audits) + " audit rows";
        if (*status == "committed") {
            EXPECT_EQ(found,
                "committed: " + std::to_string(ROWS) + " + " + std::to_string(ROWS)
                    + " transactions, 0 staged, 2 participants, 1 audit rows")
                << "a partial batch";
            return;
        }
        EXPECT_FALSE(finished) << "an answered commit was lost";
        EXPECT_EQ(
            found, "staging: 0 + 0 transactions, " + std::to_string(ROWS) + " staged, 0 participants, 0 audit rows")
            << "a partial batch";
    }

    TempDir m_root;
    fs::path m_template = m_root / "template" / "corvanest.db";
    std::string m_batch;
};

TEST(ImportCommitFault, KillingTheHostMidCommitLeavesAllOrNothing)
{
    CommitKills run;
    if (testing::Test::HasFailure())
        return;
    run.run();
}

}
