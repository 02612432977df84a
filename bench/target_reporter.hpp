#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// The program's name for its usage line; Google Benchmark's help printer takes no arguments.
inline const char* program_name = "benchmark";

inline void print_usage_line(std::FILE* stream)
{
    std::fprintf(stream, "usage: %s [--benchmark_filter=REGEX] [other Google Benchmark flags]\n", program_name);
}

inline void print_usage()
{
    print_usage_line(stdout);
    std::fputs("\n", stdout);
    benchmark::PrintDefaultHelp();
}

// How the repetitions of the benchmarks follow each other: all of one benchmark before the next, or each
// repetition at a random place among those of the others. A figure that is compared with another measured in the
// same run (a read and its floor) wants the second: on a shared machine whose load changes from minute to minute,
// both then see the same mix of quiet and busy moments.
enum class Order { ByBenchmark, Interleaved };

// Starts Google Benchmark with the command line as given plus a fixed number of repetitions, reporting only their
// aggregates, in milliseconds: the medians are what the closing table compares with the targets. "--help" prints
// the usage and ends the program; an argument Google Benchmark does not know ends it with exit code 2. Call it
// before building any data, so neither leaves anything behind.
inline void initialize(int argc, char** argv, int repetitions, Order order = Order::ByBenchmark)
{
    if (argc > 0) {
        const char* slash = std::strrchr(argv[0], '/');
        program_name = slash ? slash + 1 : argv[0];
    }
    std::vector<char*> arguments(argv, argv + argc);
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.push_back(repeat.data());
    arguments.push_back(aggregates.data());
    if (order == Order::Interleaved)
        arguments.push_back(interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data(), &print_usage);
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        print_usage_line(stderr);
        std::exit(2);
    }
    benchmark::SetDefaultTimeUnit(benchmark::kMillisecond);
}

// What one benchmark must reach: the label of its row in the closing table and the median it may take.
struct Target {
    const char* label;
    double limit_ms;
};

// The console report, followed by a table of each benchmark's median against its target.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    explicit TargetReporter(const std::map<std::string, Target>& targets)
        : m_targets(targets)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.aggregate_name != "median")
                continue;
            double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            m_medians[run.run_name.function_name] = run.GetAdjustedRealTime() / unit;
            m_cpu_medians[run.run_name.function_name] = run.GetAdjustedCPUTime() / unit;
        }
    }

    // The median of a benchmark that has run, in milliseconds, with or without a target of its own.
    std::optional<double> median_ms(const std::string& name) const { return milliseconds(m_medians, name); }
    // The same for the processor time of the benchmark's thread, which other work on the machine hardly changes.
    std::optional<double> cpu_median_ms(const std::string& name) const { return milliseconds(m_cpu_medians, name); }

    void summarise() const
    {
        std::printf("\n%-36s %12s %10s  %s\n", "operation (median)", "measured", "target", "verdict");
        for (const auto& [name, target] : m_targets) {
            auto found = m_medians.find(name);
            if (found == m_medians.end())
                continue;
            double ms = found->second * 1e3;
            std::printf("%-36s %9.3f ms %7.1f ms  %s\n", target.label, ms, target.limit_ms,
                ms <= target.limit_ms ? "met" : "MISSED");
        }
    }

private:
    static std::optional<double> milliseconds(const std::map<std::string, double>& medians, const std::string& name)
    {
        auto found = medians.find(name);
        if (found == medians.end())
            return std::nullopt;
        return found->second * 1e3;
    }

    const std::map<std::string, Target>& m_targets;
    std::map<std::string, double> m_medians; // seconds
    std::map<std::string, double> m_cpu_medians; // seconds
};

}
