// Snapshots, restores, the vault and a whole start of the test host on a generated household ledger of 100,000
// transactions. Each figure is the median of several runs, printed against its target.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "backup/file_ops.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "bench_ledger.hpp"
#include "commands/dispatcher.hpp"
#include "core/process_memory.hpp"
#include "core/tool_arguments.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/schema_shape.hpp"
#include "db/snapshot_io.hpp"
#include "files/atomic_file.hpp"
#include "host_child.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::fail;

struct Bench : bench::OpenLedger {
    fs::path root = bench::temporary_folder("tarnovelle-backup-bench");
    fs::path data = root / "data";

    Bench()
    {
        bench::open_ledger(*this,
            { .folder = root, .data_folder = data, .announcement = "Generating 100,000 transactions..." },
            std::make_unique<QuietApp>(data));
    }

    std::string call(const char* name, const nlohmann::json& arguments)
    {
        auto document = args::JsonDocument::parse(arguments.dump());
        auto answer = commands::dispatch(*context, name, args::CommandArgs::json((*document)->root(), document->get()));
        if (!answer || !answer->ok)
            fail(std::string(name) + " failed: " + (answer ? answer->json : "not registered"));
        return answer->json;
    }

    void clear_backups()
    {
        std::error_code ignored;
        fs::remove_all(data / "backups", ignored);
    }
};

double median_ms(int runs, const std::function<void()>& prepare, const std::function<void()>& measured)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        auto started = Clock::now();
        measured();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// One start of a host program: when its first command was answered, and when it had ended after the end of its
// input (the start's snapshot written and the folder pruned), both counted from the start.
struct HostStart {
    double first_answer_ms;
    double ended_ms;
};

using bench::HostChild;
using bench::start_host;

// Starts a built host on the data folder, asks it one command, closes its input and waits for it to end.
HostStart start_host_and_ask_once(const char* host, const fs::path& data)
{
    auto started = Clock::now();
    HostChild child = start_host(host, data);
    child.send("{\"id\":1,\"cmd\":\"list_persons\"}\n");
    std::string answer = child.read_line();
    auto answered = Clock::now();
    if (answer.find("\"ok\":true") == std::string::npos)
        fail("the host refused: " + answer);
    child.finish();
    auto ended = Clock::now();
    return { std::chrono::duration<double, std::milli>(answered - started).count(),
        std::chrono::duration<double, std::milli>(ended - started).count() };
}

// A restore of the candidate by a built host, from its request to its restart, after a snapshot that has waited
// for the start's own snapshot to be written, so that only the restore is timed.
double host_restore_ms(const char* host, const fs::path& data, const fs::path& candidate)
{
    HostChild child = start_host(host, data);
    auto ask = [&](const nlohmann::json& request) {
        child.send(request.dump() + "\n");
        return child.read_line();
    };
    if (ask({ { "id", 1 }, { "cmd", "create_backup" }, { "args", { { "label", "manual" } } } }).find("\"ok\":true")
        == std::string::npos)
        fail("the host's snapshot failed");
    auto started = Clock::now();
    auto answer
        = ask({ { "id", 2 }, { "cmd", "restore_backup" }, { "args", { { "backupPath", candidate.string() } } } });
    auto restored = Clock::now();
    if (answer != "{\"restart\":true}")
        fail("the host's restore failed: " + answer);
    child.finish();
    return std::chrono::duration<double, std::milli>(restored - started).count();
}

// Refreshes of the vault by a built host: one that copies everything first, then, timed from request to answer, one
// after a write (the database changed) and one right after it (nothing changed).
struct HostRefreshes {
    double changed_ms;
    double unchanged_ms;
};

HostRefreshes host_refresh_ms(const char* host, const fs::path& data, const fs::path& destination)
{
    HostChild child = start_host(host, data);
    int id = 0;
    auto ask = [&](const char* command, const nlohmann::json& arguments) {
        child.send(nlohmann::json({ { "id", ++id }, { "cmd", command }, { "args", arguments } }).dump() + "\n");
        auto answer = child.read_line();
        if (answer.find("\"ok\":true") == std::string::npos)
            fail(std::string("the host's ") + command + " failed: " + answer);
    };
    auto timed = [&](const char* command, const nlohmann::json& arguments) {
        auto started = Clock::now();
        ask(command, arguments);
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    nlohmann::json vault = { { "destination", destination.string() } };
    // The snapshot waits for the start's own one, so that no copy of the start runs beside the refreshes.
    ask("create_backup", { { "label", "manual" } });
    ask("backup_vault_to_folder", vault);
    ask("update_setting", { { "key", "late_income_day" }, { "value", std::to_string(21 + id % 5) } });
    HostRefreshes times {};
    times.changed_ms = timed("backup_vault_to_folder", vault);
    times.unchanged_ms = timed("backup_vault_to_folder", vault);
    child.finish();
    return times;
}

double median_of(std::vector<double> times)
{
    std::ranges::sort(times);
    return times[times.size() / 2];
}

// The medians of two measurements taken in turns, each after `prepare`, so that a changing load falls alike on both.
std::pair<double, double> medians_in_turns(int runs, const std::function<void()>& prepare,
    const std::function<void()>& first, const std::function<void()>& second)
{
    std::vector<double> firsts, seconds;
    for (int i = 0; i < runs; ++i)
        for (auto [measured, times] : { std::pair { &first, &firsts }, std::pair { &second, &seconds } }) {
            prepare();
            auto started = Clock::now();
            (*measured)();
            times->push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        }
    return { median_of(firsts), median_of(seconds) };
}

// Medians of several starts. With a second host given, the two are started in turns on the same file, so that
// both see the same machine and the same cache.
std::vector<HostStart> median_starts(
    const std::vector<const char*>& hosts, const fs::path& data, const fs::path& backups)
{
    constexpr int RUNS = 9;
    std::vector<std::vector<double>> first(hosts.size()), ended(hosts.size());
    for (int run = 0; run < RUNS; ++run) {
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            std::error_code ignored;
            fs::remove_all(backups, ignored);
            auto start = start_host_and_ask_once(hosts[h], data);
            first[h].push_back(start.first_answer_ms);
            ended[h].push_back(start.ended_ms);
        }
    }
    std::vector<HostStart> medians;
    for (std::size_t h = 0; h < hosts.size(); ++h)
        medians.push_back({ median_of(first[h]), median_of(ended[h]) });
    return medians;
}

// What a restore cannot do with less: the candidate's bytes written durably (a plain copy of the file with its fsync),
// and the two checks that read all of it, the full integrity check and the references' check.
struct RestoreFloor {
    double file_copy_ms;
    double integrity_ms;
    double references_ms;

    double total() const { return file_copy_ms + integrity_ms + references_ms; }
};

// The milliseconds that one run of `measured` takes.
double time_ms(const std::function<void()>& measured)
{
    auto started = Clock::now();
    measured();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// The candidate on a connection of its own inside a read transaction, as a restore opens it.
db::Connection open_restore_candidate(const fs::path& candidate)
{
    auto connection = backup::open_read_only(candidate);
    if (!connection || !connection->execute_batch("BEGIN"))
        fail("cannot open the candidate");
    return std::move(*connection);
}

// The steps of the floor, each one run as the floor takes it: one query on a fresh connection to the candidate
// inside its read transaction, and the candidate's bytes copied into a new file of the data folder and flushed.
template <class T> void query_candidate(const fs::path& candidate, const char* sql)
{
    auto connection = open_restore_candidate(candidate);
    if (!db::query_value<T>(connection, sql))
        fail(std::string(sql) + " failed");
}

void integrity_check_once(const fs::path& candidate)
{
    query_candidate<std::string>(candidate, "PRAGMA integrity_check");
}

void references_check_once(const fs::path& candidate)
{
    query_candidate<std::int64_t>(candidate, "SELECT count(*) FROM pragma_foreign_key_check");
}

void file_copy_once(const Bench& bench, const fs::path& candidate)
{
    auto source = files::open_regular_for_reading(candidate, files::Links::Follow);
    auto file = files::DurableFile::create(bench.data, "copy-floor-", ".db");
    if (!source || !file || !file->copy_from(*source) || !file->flush())
        fail("the plain copy failed");
}

// A restore and its floor, in turns: each round times the floor's three steps and then a restore, so that on a shared
// machine both see the same load. Each figure is the median of its rounds; every round is printed as well.
struct RestoreInTurns {
    double restore_ms;
    RestoreFloor floor;
};

RestoreInTurns restore_in_turns(Bench& bench, const fs::path& candidate, int rounds)
{
    std::vector<double> restores, copies, integrities, references;
    std::printf("\nA restore and its floor in turns (%d rounds):\n  %-6s %10s %10s %10s %10s %10s %8s\n", rounds,
        "round", "restore", "copy", "integrity", "references", "floor", "ratio");
    for (int round = 0; round < rounds; ++round) {
        copies.push_back(time_ms([&] { file_copy_once(bench, candidate); }));
        integrities.push_back(time_ms([&] { integrity_check_once(candidate); }));
        references.push_back(time_ms([&] { references_check_once(candidate); }));
        bench.clear_backups();
        restores.push_back(time_ms([&] { bench.call("restore_backup", { { "backupPath", candidate.string() } }); }));
        double floor = copies.back() + integrities.back() + references.back();
        std::printf("  %-6d %7.1f ms %7.1f ms %7.1f ms %7.1f ms %7.1f ms %7.2fx\n", round + 1, restores.back(),
            copies.back(), integrities.back(), references.back(), floor, restores.back() / floor);
    }
    return { .restore_ms = median_of(restores),
        .floor = { .file_copy_ms = median_of(copies),
            .integrity_ms = median_of(integrities),
            .references_ms = median_of(references) } };
}

// The steps of a restore one by one on the bench ledger, each the median of several runs, for reading the restore's
// figure: what the candidate's checks, the safety copy and the copy over the live database each cost.
void print_restore_steps(Bench& bench, const fs::path& candidate)
{
    constexpr int RUNS = 5;
    auto open_candidate = [&] { return open_restore_candidate(candidate); };
    // The median time of one query on a fresh connection to the candidate, inside its read transaction.
    auto query_ms = [&]<class T>(std::type_identity<T>, const char* sql) {
        return median_ms(
            RUNS, [] {}, [&] { query_candidate<T>(candidate, sql); });
    };
    constexpr std::type_identity<std::string> TEXT;
    constexpr std::type_identity<std::int64_t> NUMBER;
    double open_ms = query_ms(NUMBER, "SELECT count(*) FROM sqlite_schema");
    double integrity_ms = median_ms(
        RUNS, [] {}, [&] { integrity_check_once(candidate); });
    double quick_ms = query_ms(TEXT, "PRAGMA quick_check");
    double references_ms = median_ms(
        RUNS, [] {}, [&] { references_check_once(candidate); });
    double reference_ms = median_ms(
        RUNS, [] {},
        [&] {
            auto scratch = db::Connection::open("", db::OpenMode::ReadWriteCreate);
            if (!scratch || !db::migrate_to(*scratch, db::LATEST_SCHEMA_VERSION) || !db::read_schema_shape(*scratch))
                fail("cannot build the reference schema");
        });
    double shape_ms = median_ms(
        RUNS, [] {},
        [&] {
            auto connection = open_candidate();
            if (!db::read_schema_shape(connection))
                fail("cannot read the candidate's schema");
        });
    double verify_ms = median_ms(
        RUNS, [] {},
        [&] {
            if (!backup::verify_backup_file(candidate))
                fail("the candidate was refused");
        });
    auto live_path = bench.data / "corvanest.db";
    auto folder = bench.root / "steps";
    double rebuilt_safety_ms = median_ms(
        RUNS, [&] { fs::remove_all(folder); },
        [&] {
            auto reader = backup::open_read_only(live_path);
            if (!reader || !backup::create_backup(*reader, folder, "pre_restore"))
                fail("the safety copy failed");
        });
    double safety_ms = median_ms(
        RUNS, [&] { fs::remove_all(folder); },
        [&] {
            auto lock = bench.state->lock();
            if (!lock || !lock->connection().execute_batch("BEGIN IMMEDIATE;"))
                fail("cannot take the write lock");
            auto made = backup::create_backup_under_write_lock(live_path, folder, "pre_restore");
            (void)lock->connection().execute_batch("ROLLBACK;");
            if (!made)
                fail("the safety copy failed");
        });
    double copy_ms = 0;
    double checkpoint_ms = 0;
    double plain_checkpoint_ms = 0;
    {
        // The restore's fold of the log, and the library's checkpoint alone, in turns after copies of their own.
        std::vector<double> copies, checkpoints, plain_checkpoints;
        for (int i = 0; i < 2 * RUNS; ++i) {
            auto source = open_candidate();
            auto lock = bench.state->lock();
            if (!lock)
                fail("no lock");
            auto started = Clock::now();
            if (!db::copy_database(source, lock->connection()))
                fail("the copy failed");
            auto copied = Clock::now();
            bool plain = i % 2 == 1;
            if (!(plain ? lock->connection().execute_batch("PRAGMA wal_checkpoint(TRUNCATE);")
                        : db::fold_log(lock->connection())))
                fail("the checkpoint failed");
            auto folded = Clock::now();
            copies.push_back(std::chrono::duration<double, std::milli>(copied - started).count());
            (plain ? plain_checkpoints : checkpoints)
                .push_back(std::chrono::duration<double, std::milli>(folded - copied).count());
        }
        copy_ms = median_of(copies);
        checkpoint_ms = median_of(checkpoints);
        plain_checkpoint_ms = median_of(plain_checkpoints);
    }
    // The floor of the copy: the candidate's bytes copied into a new file of the data folder and flushed.
    double file_copy_ms = median_ms(
        RUNS, [] {}, [&] { file_copy_once(bench, candidate); });
    double reopen_ms = median_ms(
        RUNS, [] {},
        [&] {
            auto reopened = db::open(live_path);
            if (!reopened)
                fail("cannot reopen");
        });
    std::printf("\nA restore's steps (median of %d each):\n"
                "  open the candidate           %8.1f ms\n"
                "  integrity_check              %8.1f ms   (quick_check %.1f ms)\n"
                "  foreign_key_check            %8.1f ms\n"
                "  the schema the migrations make %6.1f ms   (the candidate's schema read %.1f ms)\n"
                "  every check of a candidate   %8.1f ms\n"
                "  safety copy (pre_restore)    %8.1f ms   (rebuilt by VACUUM INTO %.1f ms)\n"
                "  copy over the live database  %8.1f ms   (a plain copy of the file with its fsync %.1f ms)\n"
                "  fold of the log              %8.1f ms   (the checkpoint alone %.1f ms)\n"
                "  reopen with migrations       %8.1f ms\n",
        RUNS, open_ms, integrity_ms, quick_ms, references_ms, reference_ms, shape_ms, verify_ms, safety_ms,
        rebuilt_safety_ms, copy_ms, file_copy_ms, checkpoint_ms, plain_checkpoint_ms, reopen_ms);
    fs::remove_all(folder);
}

// One way to copy the live database into a new file, flushed to the disk.
struct CopyMethod {
    const char* name;
    std::function<void(db::Connection& live, const fs::path& copy)> copy;
};

// The online backup into a new file, `pages` at a time (all of them at once for -1).
void online_backup(db::Connection& live, const fs::path& copy, int pages)
{
    auto target = db::Connection::open(copy, db::OpenMode::ReadWriteCreate);
    if (!target)
        fail("cannot create the copy");
    sqlite3_backup* backup = sqlite3_backup_init(target->handle(), "main", live.handle(), "main");
    if (!backup)
        fail("cannot start the online backup");
    int rc = SQLITE_OK;
    while ((rc = sqlite3_backup_step(backup, pages)) == SQLITE_OK) { }
    if (sqlite3_backup_finish(backup) != SQLITE_OK || rc != SQLITE_DONE)
        fail("the online backup failed");
}

// Times each way of copying (median of 5), and the quick check of what it made; prints them and answers the
// cheapest copy with its check.
double cheapest_vault_copy(Bench& bench)
{
    int writes = 0;
    constexpr int RUNS = 5;
    auto live_path = bench.data / "corvanest.db";
    auto copy = bench.root / "copy.db";
    auto remove_copy = [&] {
        for (const char* suffix : { "", "-wal", "-shm", "-journal" })
            fs::remove(copy.string() + suffix);
    };
    const CopyMethod methods[] = {
        { "VACUUM INTO",
            [](db::Connection& live, const fs::path& to) {
                if (!db::execute(live, "VACUUM INTO ?1", to.native()))
                    fail("VACUUM INTO failed");
            } },
        { "online backup, 64 pages a step",
            [](db::Connection& live, const fs::path& to) { online_backup(live, to, 64); } },
        { "online backup in one step", [](db::Connection& live, const fs::path& to) { online_backup(live, to, -1); } },
        { "file copy, log folded in, write lock",
            [&](db::Connection& live, const fs::path& to) {
                auto file = files::DurableFile::create(to.parent_path(), "copy-", ".db");
                if (!file || !live.execute_batch("BEGIN IMMEDIATE;"))
                    fail("cannot start the file copy");
                auto copied = backup::write_folded_copy(live_path, *file);
                (void)live.execute_batch("ROLLBACK;");
                if (!copied || !*copied || !file->flush() || !file->move_onto(to, files::Replace::Never))
                    fail("the file copy failed");
            } },
    };
    std::printf("\nWays to copy the database for the vault (median of %d each; the check is its quick check):\n", RUNS);
    double cheapest = 0;
    for (const auto& method : methods) {
        // Each copy follows a write, as in a changed refresh: a copy of the file first folds that write in.
        double copy_ms = median_ms(
            RUNS,
            [&] {
                remove_copy();
                bench.call(
                    "update_setting", { { "key", "late_income_day" }, { "value", std::to_string(20 + writes++ % 5) } });
            },
            [&] {
                auto lock = bench.state->lock();
                if (!lock)
                    fail("no lock");
                method.copy(lock->connection(), copy);
            });
        double check_ms = median_ms(
            RUNS, [] {},
            [&] {
                auto connection = db::Connection::open(copy, db::OpenMode::ReadOnly);
                if (!connection || db::query_value<std::string>(*connection, "PRAGMA quick_check").value_or("") != "ok")
                    fail("quick_check failed");
            });
        std::printf(
            "  %-38s copy %7.1f ms + check %6.1f ms = %7.1f ms\n", method.name, copy_ms, check_ms, copy_ms + check_ms);
        cheapest = cheapest == 0 ? copy_ms + check_ms : std::min(cheapest, copy_ms + check_ms);
    }
    remove_copy();
    return cheapest;
}

// The machine's load over the last minute, printed beside the figures: other work on the machine slows them all.
void print_load(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("Load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

struct Figure {
    const char* label;
    double measured_ms;
    double target_ms;
};

}

// It takes no arguments: "--help" prints the usage, anything else is refused before the ledger is built.
int main(int argc, char** argv)
{
    constexpr const char* usage = "usage: tarnovelle_bench_backup\n";
    if (auto ended
        = tool_arguments::help_or_no_argument(argc, argv, "tarnovelle_bench_backup", "unknown argument", usage))
        return *ended;
    process_memory::keep_freed_memory_for_reuse();
    Bench bench;
    std::vector<Figure> figures;
    std::fprintf(stderr, "Database: %.1f MB\n", fs::file_size(bench.data / "corvanest.db") / 1e6);
    print_load("at the start");

    // A snapshot's floor: SQLite's VACUUM INTO of the same database into a new file of the same folder, flushed to the
    // disk, timed in turns with the command, which adds the file's naming, its rename, the prune and its details.
    auto [snapshot_ms, vacuum_ms] = medians_in_turns(
        7,
        [&] {
            bench.clear_backups();
            fs::create_directories(bench.data / "backups");
        },
        [&] {
            bench.call("create_backup", { { "label", "manual" } });
        },
        [&] {
            auto file = files::DurableFile::create(bench.data / "backups", "floor-", ".db");
            auto lock = bench.state->lock();
            if (!file || !lock || !db::execute(lock->connection(), "VACUUM INTO ?1", file->path().native())
                || !file->flush())
                fail("the floor's VACUUM INTO failed");
        });
    std::printf("\nThe floor of a snapshot, VACUUM INTO with its flush (median of 7, in turns): %.1f ms\n", vacuum_ms);
    figures.push_back({ "create_backup (1.2 x the floor)", snapshot_ms, 1.2 * vacuum_ms });

    // The host opens the same file; the benchmark's own connection stays idle meanwhile. TARNOVELLE_COMPARE_HOST
    // names another build of the host (an older one, say) to be timed in turns with this one.
    std::vector<const char*> hosts = { TARNOVELLE_HOST_PATH };
    if (const char* other = std::getenv("TARNOVELLE_COMPARE_HOST"); other && *other)
        hosts.push_back(other);
    auto starts = median_starts(hosts, bench.data, bench.data / "backups");
    figures.push_back({ "host start to first answer", starts[0].first_answer_ms, 50 });
    // The start's snapshot is the same VACUUM INTO, written after the first answer.
    figures.push_back({ "host start to end, auto snapshot written (1.2 x first answer + the floor)", starts[0].ended_ms,
        1.2 * (starts[0].first_answer_ms + vacuum_ms) });
    if (hosts.size() > 1)
        std::printf("\nStarts in turns on the same file (median of 9 each):\n%-12s %18s %26s\n%-12s %15.1f ms %23.1f "
                    "ms\n%-12s %15.1f ms %23.1f ms\n  (other: %s)\n",
            "host", "to first answer", "to end, snapshot written", "this build", starts[0].first_answer_ms,
            starts[0].ended_ms, "other", starts[1].first_answer_ms, starts[1].ended_ms, hosts[1]);

    auto candidate = bench.root / "candidate.db";
    {
        auto lock = bench.state->lock();
        if (!lock || !db::execute(lock->connection(), "VACUUM INTO ?1", candidate.native()))
            fail("cannot write the restore candidate");
    }
    print_restore_steps(bench, candidate);
    auto [restore_ms, floor] = restore_in_turns(bench, candidate, 7);
    figures.push_back({ "restore_backup (checks included)", restore_ms, 1000 });
    std::printf(
        "\nrestore_backup / (copy + fsync + integrity_check + foreign_key_check), medians of the rounds: %.1f / "
        "(%.1f + %.1f + %.1f) ms = %.2fx (target at most 1.15x)  %s\n",
        restore_ms, floor.file_copy_ms, floor.integrity_ms, floor.references_ms, restore_ms / floor.total(),
        restore_ms <= 1.15 * floor.total() ? "met" : "MISSED");
    figures.push_back({ "restore_backup (1.15 x copy + fsync + integrity_check + foreign_key_check)", restore_ms,
        1.15 * floor.total() });
    if (hosts.size() > 1) {
        // The same restore by each host in turns on the same file, timed from its request to its restart.
        constexpr int RUNS = 5;
        std::vector<std::vector<double>> restores(hosts.size());
        for (int run = 0; run < RUNS; ++run)
            for (std::size_t h = 0; h < hosts.size(); ++h) {
                bench.clear_backups();
                restores[h].push_back(host_restore_ms(hosts[h], bench.data, candidate));
            }
        std::printf("\nRestores in turns on the same file (median of %d each): this build %.1f ms, other %.1f ms\n",
            RUNS, median_of(restores[0]), median_of(restores[1]));
    }

    auto documents = bench.data / "documents";
    fs::create_directories(documents);
    for (int i = 0; i < 500; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "%064x.pdf", i);
        std::ofstream(documents / name, std::ios::binary) << std::string(20'000, static_cast<char>('a' + i % 26));
    }
    auto destination = bench.root / "vault destination";
    fs::create_directories(destination);
    bench.call("backup_vault_to_folder", { { "destination", destination.string() } });
    figures.push_back({ "vault refresh, 500 unchanged documents",
        median_ms(
            7, [] {},
            [&] {
                bench.call("backup_vault_to_folder", { { "destination", destination.string() } });
            }),
        50 });
    if (hosts.size() > 1) {
        constexpr int RUNS = 5;
        std::vector<std::vector<double>> changed(hosts.size()), unchanged(hosts.size());
        for (int run = 0; run < RUNS; ++run)
            for (std::size_t h = 0; h < hosts.size(); ++h) {
                bench.clear_backups();
                auto times = host_refresh_ms(hosts[h], bench.data, destination);
                changed[h].push_back(times.changed_ms);
                unchanged[h].push_back(times.unchanged_ms);
            }
        std::printf("\nVault refreshes in turns on the same file (median of %d each): database changed: this build "
                    "%.1f ms, other %.1f ms; nothing changed: this build %.1f ms, other %.1f ms\n",
            RUNS, median_of(changed[0]), median_of(changed[1]), median_of(unchanged[0]), median_of(unchanged[1]));
    }
    // A refresh after a write: the database is copied and checked again.
    int writes = 0;
    double changed_ms = median_ms(
        7,
        [&] {
            bench.call(
                "update_setting", { { "key", "late_income_day" }, { "value", std::to_string(20 + writes++ % 5) } });
        },
        [&] {
            bench.call("backup_vault_to_folder", { { "destination", destination.string() } });
        });

    // The sound ways to copy the database for the vault, each with the quick check of its copy: the cheapest of
    // them is the floor of a changed refresh.
    double cheapest = cheapest_vault_copy(bench);
    // A changed refresh may take at most 1.1 times the cheapest copy and its check.
    figures.push_back({ "vault refresh, database changed", changed_ms, 1.1 * cheapest });

    std::printf("\n");
    print_load("at the end");
    std::printf("%-72s %12s %10s  %s\n", "operation (median)", "measured", "target", "verdict");
    for (const auto& figure : figures)
        std::printf("%-72s %9.1f ms %7.0f ms  %s\n", figure.label, figure.measured_ms, figure.target_ms,
            figure.measured_ms <= figure.target_ms ? "met" : "MISSED");
    return 0;
}
