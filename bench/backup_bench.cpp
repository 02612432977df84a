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
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench_ledger.hpp"
#include "commands/dispatcher.hpp"
#include "core/process_memory.hpp"
#include "core/tool_arguments.hpp"
#include "db/snapshot_io.hpp"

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

// A built host started on the data folder, its standard error thrown away: its process and the two ends of its
// pipes.
struct HostChild {
    pid_t pid;
    int input;
    int output;

    void send(const std::string& line) const
    {
        if (write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            fail("cannot write to the host");
    }

    // Closes its input and waits for it to end.
    void finish() const
    {
        close(input);
        close(output);
        waitpid(pid, nullptr, 0);
    }
};

HostChild start_host(const char* host, const fs::path& data)
{
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        fail("cannot make pipes");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(host, host, "--data-dir", data.c_str(), nullptr);
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    return { pid, to_child[1], from_child[0] };
}

// One line of a host's output.
std::string read_answer_line(int from_child, std::string& buffer)
{
    char chunk[4096];
    while (buffer.find('\n') == std::string::npos) {
        ssize_t got = read(from_child, chunk, sizeof chunk);
        if (got <= 0)
            fail("the host ended without answering");
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    auto end = buffer.find('\n');
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return line;
}

// Starts a built host on the data folder, asks it one command, closes its input and waits for it to end.
HostStart start_host_and_ask_once(const char* host, const fs::path& data)
{
    auto started = Clock::now();
    HostChild child = start_host(host, data);
    child.send("{\"id\":1,\"cmd\":\"list_persons\"}\n");
    std::string buffer;
    std::string answer = read_answer_line(child.output, buffer);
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
    std::string buffer;
    auto ask = [&](const nlohmann::json& request) {
        child.send(request.dump() + "\n");
        return read_answer_line(child.output, buffer);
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

double median_of(std::vector<double> times)
{
    std::ranges::sort(times);
    return times[times.size() / 2];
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
    keep_freed_memory_for_reuse();
    Bench bench;
    std::vector<Figure> figures;
    std::fprintf(stderr, "Database: %.1f MB\n", fs::file_size(bench.data / "corvanest.db") / 1e6);

    figures.push_back({ "create_backup",
        median_ms(
            7, [&] { bench.clear_backups(); },
            [&] {
                bench.call("create_backup", { { "label", "manual" } });
            }),
        400 });

    // The host opens the same file; the benchmark's own connection stays idle meanwhile. TARNOVELLE_COMPARE_HOST
    // names another build of the host (an older one, say) to be timed in turns with this one.
    std::vector<const char*> hosts = { TARNOVELLE_HOST_PATH };
    if (const char* other = std::getenv("TARNOVELLE_COMPARE_HOST"); other && *other)
        hosts.push_back(other);
    auto starts = median_starts(hosts, bench.data, bench.data / "backups");
    figures.push_back({ "host start to first answer", starts[0].first_answer_ms, 50 });
    figures.push_back({ "host start to end, auto snapshot written", starts[0].ended_ms, 600 });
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
    figures.push_back({ "restore_backup (checks included)",
        median_ms(
            5, [&] { bench.clear_backups(); },
            [&] {
                bench.call("restore_backup", { { "backupPath", candidate.string() } });
            }),
        1000 });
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

    // What a refresh is made of, for reading the figures above, and the other sound ways to copy the database.
    auto copy = bench.root / "copy.db";
    double vacuum_ms = median_ms(
        5, [&] { fs::remove(copy); },
        [&] {
            auto lock = bench.state->lock();
            if (!lock || !db::execute(lock->connection(), "VACUUM INTO ?1", copy.native()))
                fail("VACUUM INTO failed");
        });
    double check_ms = median_ms(
        5, [] {},
        [&] {
            auto connection = db::Connection::open(copy, db::OpenMode::ReadOnly);
            if (!connection || !db::query_value<std::string>(*connection, "PRAGMA quick_check"))
                fail("quick_check failed");
        });
    double online_ms = median_ms(
        5, [&] { fs::remove(copy); },
        [&] {
            auto lock = bench.state->lock();
            auto target = db::Connection::open(copy, db::OpenMode::ReadWriteCreate);
            if (!lock || !target || !db::copy_database(lock->connection(), *target))
                fail("the online backup failed");
        });
    std::printf("\n(of a refresh: VACUUM INTO %.1f ms, quick check of the copy %.1f ms; the online backup copies "
                "in %.1f ms)\n",
        vacuum_ms, check_ms, online_ms);
    // A changed refresh may take at most 1.1 times the cheapest copy and its check.
    double cheapest = std::min(vacuum_ms, online_ms) + check_ms;
    figures.push_back({ "vault refresh, database changed", changed_ms, 1.1 * cheapest });

    std::printf("\n%-40s %12s %10s  %s\n", "operation (median)", "measured", "target", "verdict");
    for (const auto& figure : figures)
        std::printf("%-40s %9.1f ms %7.0f ms  %s\n", figure.label, figure.measured_ms, figure.target_ms,
            figure.measured_ms <= figure.target_ms ? "met" : "MISSED");
    return 0;
}
