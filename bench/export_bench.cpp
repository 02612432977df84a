// The exports of a whole ledger at two sizes, 100,000 and 1,000,000 transactions of one profile: for each, the time
// of the command and the most memory the process held while it ran, above what it held with the ledger open before.
// Each export runs in a child process of its own that opens the ledger as the application does, so that no export
// inherits the memory of another. The memory of an export must not grow with the ledger (at most 64 MB at 1,000,000
// transactions), and its time must grow with the rows alone (1,000,000 rows in at most 10 times the time of 100,000,
// with a margin of a fifth for the larger file's cache misses).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bench_ledger.hpp"
#include "commands/dispatcher.hpp"
#include "core/process_memory.hpp"
#include "core/tool_arguments.hpp"
#include "db/database.hpp"
#include "ledger_generator.hpp"

namespace {

namespace fs = std::filesystem;

// The exports land in the benchmark's own folder.
class ExportingApp final : public QuietApp {
public:
    explicit ExportingApp(fs::path folder)
        : QuietApp(fs::temp_directory_path())
        , m_folder(std::move(folder))
    {
    }
    std::optional<fs::path> save_file(std::string_view name, const std::vector<FileFilter>&) override
    {
        return m_folder / std::string(name);
    }

private:
    fs::path m_folder;
};

// A figure of the process's own status file, in kB; 0 when it cannot be read.
long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.starts_with(prefix))
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// What one export in a child process measured.
struct ExportRun {
    double ms;
    long before_kib;
    long peak_kib;
    long long file_bytes;
};

// Opens the ledger in a child process, lets the kernel forget the process's highest memory so far, runs the export
// and reports its time, the memory held before it and the most held during it.
ExportRun export_in_child(const fs::path& folder, const char* command, const char* file_name)
{
    int report[2];
    if (pipe(report) != 0)
        bench::fail("cannot make a pipe");
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        ExportRun run {};
        {
            auto connection = db::open(folder / "corvanest.db");
            if (!connection)
                _exit(2);
            QuietSession session;
            session.start(std::move(*connection), std::make_unique<ExportingApp>(folder));
            run.before_kib = status_kib("VmRSS");
            // Writing 5 resets the highest resident size to the present one.
            std::ofstream("/proc/self/clear_refs") << "5";
            auto started = std::chrono::steady_clock::now();
            auto document = args::JsonDocument::parse(R"({"personId":1})");
            auto answer = commands::dispatch(
                *session.context, command, args::CommandArgs::json((*document)->root(), document->get()));
            run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            run.peak_kib = status_kib("VmHWM");
            if (!answer || !answer->ok)
                _exit(3);
            std::error_code error;
            run.file_bytes = static_cast<long long>(fs::file_size(folder / file_name, error));
        }
        if (write(report[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
            _exit(4);
        _exit(0);
    }
    close(report[1]);
    ExportRun run {};
    bool reported = read(report[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!reported || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        bench::fail(std::string(command) + " failed in its child process");
    return run;
}

struct Export {
    const char* label;
    const char* command;
    const char* file_name;
};

const Export EXPORTS[] = {
    { "export CSV", "export_transactions_csv_to_file", "transactions_all.csv" },
    { "export JSON", "export_transactions_json_to_file", "transactions_all.json" },
};

constexpr std::int64_t SIZES[] = { 100'000, 1'000'000 };
constexpr int RUNS = 3;
constexpr double PEAK_TARGET_MB = 64;
constexpr double TIME_RATIO_TARGET = 12;

}

int main(int argc, char** argv)
{
    constexpr const char* usage = "usage: tarnovelle_bench_export\n";
    if (auto ended
        = tool_arguments::help_or_no_argument(argc, argv, "tarnovelle_bench_export", "unknown argument", usage))
        return *ended;
    process_memory::keep_freed_memory_for_reuse();
    auto root = bench::temporary_folder("tarnovelle-export-bench");
    std::vector<fs::path> folders;
    for (std::int64_t size : SIZES) {
        auto folder = root / std::to_string(size);
        fs::create_directories(folder);
        auto connection = db::open(folder / "corvanest.db");
        if (!connection || !db::seed_defaults(*connection))
            bench::fail("cannot create the benchmark database");
        if (auto generated
            = bench::generate_ledger(*connection, { .transactions = size, .all_to_first_profile = true });
            !generated)
            bench::fail("generation failed: " + generated.error().display_text());
        folders.push_back(folder);
    }

    // The runs of every export at every size take turns, so that a changing load falls alike on all of them.
    std::vector<std::vector<std::vector<ExportRun>>> runs(
        std::size(EXPORTS), std::vector<std::vector<ExportRun>>(std::size(SIZES)));
    for (int run = 0; run < RUNS; ++run)
        for (std::size_t e = 0; e < std::size(EXPORTS); ++e)
            for (std::size_t s = 0; s < std::size(SIZES); ++s)
                runs[e][s].push_back(export_in_child(folders[s], EXPORTS[e].command, EXPORTS[e].file_name));

    std::printf("\nExports of a whole ledger, each in a process of its own (median of %d; memory: the most the process "
                "held during the export, and that above what it held before it)\n",
        RUNS);
    std::printf("%-12s %12s %10s %10s %12s %12s  %s\n", "export", "transactions", "time", "file", "peak", "its growth",
        "verdict");
    for (std::size_t e = 0; e < std::size(EXPORTS); ++e) {
        std::vector<double> medians;
        for (std::size_t s = 0; s < std::size(SIZES); ++s) {
            auto sorted = runs[e][s];
            std::ranges::sort(sorted, {}, &ExportRun::ms);
            const ExportRun& median = sorted[sorted.size() / 2];
            std::vector<long> peaks, growths;
            for (const ExportRun& one : runs[e][s]) {
                peaks.push_back(one.peak_kib);
                growths.push_back(one.peak_kib - one.before_kib);
            }
            std::ranges::sort(peaks);
            std::ranges::sort(growths);
            double growth_mb = static_cast<double>(growths[growths.size() / 2]) * 1024 / 1e6;
            bool last = s + 1 == std::size(SIZES);
            std::printf("%-12s %12lld %7.0f ms %7.1f MB %9.1f MB %9.1f MB  %s\n", EXPORTS[e].label,
                static_cast<long long>(SIZES[s]), median.ms, static_cast<double>(median.file_bytes) / 1e6,
                static_cast<double>(peaks[peaks.size() / 2]) * 1024 / 1e6, growth_mb,
                !last                             ? ""
                    : growth_mb <= PEAK_TARGET_MB ? "growth met (at most 64 MB)"
                                                  : "growth MISSED (at most 64 MB)");
            medians.push_back(median.ms);
        }
        double ratio = medians.back() / medians.front();
        std::printf("%-12s time of 1,000,000 / 100,000: %.2fx (target at most %.0fx)  %s\n", EXPORTS[e].label, ratio,
            TIME_RATIO_TARGET, ratio <= TIME_RATIO_TARGET ? "met" : "MISSED");
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
