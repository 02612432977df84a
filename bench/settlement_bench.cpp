// The settlement between profiles through the real dispatcher, JSON in and JSON out, on generated household
// ledgers of 100,000 and 1,000,000 transactions whose groceries, rent and utilities both profiles share (60 % and
// 40 %). Beside each read, its floor: the month's shared rows with their categories read by SQLite alone on the
// same connection, every column fetched and nothing written. A year of months is the twelve months read one after
// the other, as the page does when one goes through a year, beside twelve floors. Prints each read's ratio to its
// floor after the usual benchmark output.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench_ledger.hpp"
#include "commands/request.hpp"
#include "sqlite_floor.hpp"
#include "target_reporter.hpp"

namespace {

constexpr std::string_view SUCCEEDED = R"({"id":null,"ok":true,"value":)";

// The shared costs of the household: each profile has these categories under the same names.
constexpr const char* SHARE_COSTS = R"(
UPDATE categories SET scope = 'shared', split_ratio = CASE person_id WHEN 1 THEN 0.6 ELSE 0.4 END
WHERE name IN ('Groceries', 'Rent', 'Utilities');)";

// The month's shared rows, whole or split, with what the settlement reads of their categories.
constexpr const char* MONTH_FLOOR = R"(
SELECT t.*, c.name, c.flow_type_group, c.split_ratio FROM transactions t JOIN categories c ON c.id = t.category_id
WHERE t.effective_date >= ?1 AND t.effective_date < ?2 AND c.scope = 'shared'
  AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
UNION ALL
SELECT t.*, c.name, c.flow_type_group, c.split_ratio FROM transactions t
JOIN transaction_splits s ON s.transaction_id = t.id JOIN categories c ON c.id = s.category_id
WHERE t.effective_date >= ?1 AND t.effective_date < ?2 AND c.scope = 'shared')";

struct Size {
    const char* label;
    std::int64_t transactions;
};

const Size SIZES[] = { { "100k", 100'000 }, { "1M", 1'000'000 } };

std::unique_ptr<bench::OpenLedger> open_size(const Size& size)
{
    auto ledger = std::make_unique<bench::OpenLedger>();
    std::string announcement = std::string("Opening a ledger of ") + size.label + " transactions...";
    bench::open_ledger(*ledger,
        { .folder = bench::temporary_folder(std::string("tarnovelle-bench-settlement-") + size.label),
            .shape = { .transactions = size.transactions },
            .announcement = announcement,
            .prepare =
                [](db::Connection& connection) {
                    if (!connection.execute_batch(SHARE_COSTS))
                        bench::fail("cannot share the costs");
                } },
        std::make_unique<QuietApp>(std::filesystem::temp_directory_path()));
    return ledger;
}

// The generated ledgers reach from 2016 through 2025; 2024 is a full year of them.
constexpr int YEAR = 2024;

std::string month_text(int month)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", YEAR + (month > 12 ? 1 : 0), month > 12 ? 1 : month);
    return text;
}

void read_months(benchmark::State& state, bench::OpenLedger& ledger, const char* name, int first, int last)
{
    std::vector<std::string> requests;
    for (int month = first; month <= last; ++month)
        requests.push_back(std::string(R"({"cmd":")") + name + R"(","args":{"year":)" + std::to_string(YEAR)
            + R"(,"month":)" + std::to_string(month) + "}}");
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& request : requests) {
            auto answer = commands::handle_request(*ledger.context, request);
            if (!answer || !answer->starts_with(SUCCEEDED))
                bench::fail(std::string(name) + " failed: " + (answer ? *answer : std::string("no answer")));
            bytes += answer->size();
            benchmark::DoNotOptimize(answer);
        }
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void floor_months(benchmark::State& state, bench::OpenLedger& ledger, int first, int last)
{
    auto lock = ledger.state->lock();
    sqlite3* handle = lock->connection().handle();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(handle, MONTH_FLOOR, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        bench::fail(std::string("floor query failed: ") + sqlite3_errmsg(handle));
    std::vector<std::pair<std::string, std::string>> ranges;
    for (int month = first; month <= last; ++month)
        ranges.emplace_back(month_text(month), month_text(month + 1));
    std::int64_t rows = 0;
    for (auto _ : state) {
        std::int64_t checksum = 0;
        rows = 0;
        for (const auto& [from, until] : ranges) {
            sqlite3_bind_text(statement, 1, from.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(statement, 2, until.c_str(), -1, SQLITE_STATIC);
            int result;
            while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
                ++rows;
                checksum += bench::sum_of_columns(statement);
            }
            if (result != SQLITE_DONE)
                bench::fail(std::string("floor query failed: ") + sqlite3_errmsg(handle));
            sqlite3_reset(statement);
        }
        benchmark::DoNotOptimize(checksum);
    }
    sqlite3_finalize(statement);
    state.counters["rows"] = static_cast<double>(rows);
}

// The balances at most 1.5 times the floor; the items, which also write every row's JSON (the floor writes
// nothing), at most twice, as the ledger's lists.
struct Read {
    const char* name;
    double limit;
};

const Read READS[] = { { "get_settlements", 1.5 }, { "get_settlement_items", 2.0 } };

void summarise(const bench::TargetReporter& reporter)
{
    std::printf("\n%-44s %11s %11s %8s %8s  %-7s %s\n", "settlement read / its SQLite floor (median)", "read (cpu)",
        "floor (cpu)", "ratio", "target", "verdict", "(wall clock: ratio)");
    for (const Size& size : SIZES) {
        for (const char* period : { "month", "year of months" }) {
            for (const Read& read : READS) {
                std::string name = std::string(read.name) + "/" + period + "/" + size.label;
                std::string floor_name = std::string("floor/") + period + "/" + size.label;
                auto read_cpu = reporter.cpu_median_ms(name);
                auto floor_cpu = reporter.cpu_median_ms(floor_name);
                auto read_wall = reporter.median_ms(name);
                auto floor_wall = reporter.median_ms(floor_name);
                if (!read_cpu || !floor_cpu || *floor_cpu <= 0 || !read_wall || !floor_wall || *floor_wall <= 0)
                    continue;
                double ratio = *read_cpu / *floor_cpu;
                std::printf("%-44s %8.3f ms %8.3f ms %7.2fx %7.1fx  %-7s (%.3f / %.3f ms: %.2fx)\n", name.c_str(),
                    *read_cpu, *floor_cpu, ratio, read.limit, ratio <= read.limit ? "met" : "MISSED", *read_wall,
                    *floor_wall, *read_wall / *floor_wall);
            }
        }
    }
}

}

int main(int argc, char** argv)
{
    bench::initialize(argc, argv, 7, bench::Order::Interleaved);
    // No fixed targets: each read is judged against its floor.
    static const std::map<std::string, bench::Target> no_targets;
    bench::TargetReporter reporter(no_targets);
    for (const Size& size : SIZES) {
        auto ledger = open_size(size);
        auto* open = ledger.get();
        for (const Read& read : READS) {
            const char* name = read.name;
            benchmark::RegisterBenchmark((std::string(name) + "/month/" + size.label).c_str(),
                [open, name](benchmark::State& state) { read_months(state, *open, name, 6, 6); });
            benchmark::RegisterBenchmark((std::string(name) + "/year of months/" + size.label).c_str(),
                [open, name](benchmark::State& state) { read_months(state, *open, name, 1, 12); });
        }
        benchmark::RegisterBenchmark((std::string("floor/month/") + size.label).c_str(),
            [open](benchmark::State& state) { floor_months(state, *open, 6, 6); });
        benchmark::RegisterBenchmark((std::string("floor/year of months/") + size.label).c_str(),
            [open](benchmark::State& state) { floor_months(state, *open, 1, 12); });
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::ClearRegisteredBenchmarks();
    }
    summarise(reporter);
    benchmark::Shutdown();
    return 0;
}
