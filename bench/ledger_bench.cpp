// Ledger reads and writes through the real dispatcher, JSON in and JSON out, on a generated household ledger of
// 100,000 transactions. Prints each median against its target after the usual benchmark output.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_ledger.hpp"
#include "commands/request.hpp"
#include "core/process_memory.hpp"
#include "target_reporter.hpp"

namespace {

bench::OpenLedger& ledger()
{
    static std::unique_ptr<bench::OpenLedger> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<bench::OpenLedger>();
    bench::open_ledger(*instance,
        { .folder = bench::temporary_folder("tarnovelle-bench"), .announcement = "Generating 100,000 transactions..." },
        std::make_unique<QuietApp>(std::filesystem::temp_directory_path()));
    return *instance;
}

// One request as the page sends it, through the one request entry point; answers the value's JSON text.
std::string call(const char* name, const std::string& arguments)
{
    constexpr std::string_view succeeded = R"({"id":null,"ok":true,"value":)";
    auto answer = commands::handle_request(
        *ledger().context, std::string(R"({"cmd":")") + name + R"(","args":)" + arguments + "}");
    if (!answer || !answer->starts_with(succeeded)) {
        std::fprintf(stderr, "%s failed: %s\n", name, answer ? answer->c_str() : "no answer");
        std::exit(1);
    }
    answer->pop_back();
    answer->erase(0, succeeded.size());
    return std::move(*answer);
}

void read_command(benchmark::State& state, const char* name, const std::string& arguments)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = call(name, arguments);
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

std::string create_args(int n)
{
    return R"({"cmd":{"person_id":1,"account_id":1,"date":"2024-06-)" + std::to_string(10 + n % 18)
        + R"(","flow_type":"outflow","category_id":9,"amount":)" + std::to_string(1000 + n)
        + R"(,"description":"Bench","counterparty":"Jumbo"}})";
}

void create_transaction(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(call("create_transaction", create_args(n++)));
}

void update_transaction(benchmark::State& state)
{
    auto created = nlohmann::json::parse(call("create_transaction", create_args(0)));
    auto id = created["id"].get<std::int64_t>();
    int n = 0;
    for (auto _ : state) {
        auto arguments = R"({"cmd":{"id":)" + std::to_string(id)
            + R"(,"account_id":1,"date":"2024-06-12","flow_type":"outflow","category_id":9,"amount":)"
            + std::to_string(2000 + n++ % 500) + R"(,"description":"Bench edit"}})";
        benchmark::DoNotOptimize(call("update_transaction", arguments));
    }
}

// Medians against the targets: a month read at most 1 ms, a year read at most 10 ms (a year's category totals at
// most 2 ms), a write at most 2 ms.
const std::map<std::string, bench::Target> TARGETS = {
    { "list_transactions/month", { "list_transactions (one month)", 1 } },
    { "list_transactions_year", { "list_transactions_year", 10 } },
    { "get_monthly_totals", { "get_monthly_totals (one month)", 1 } },
    { "get_yearly_totals", { "get_yearly_totals (one year)", 10 } },
    { "get_category_totals_for_year", { "get_category_totals_for_year", 2 } },
    { "list_tag_summaries", { "list_tag_summaries (all years)", 10 } },
    { "check_manual_duplicates", { "check_manual_duplicates", 1 } },
    { "create_transaction", { "create_transaction", 2 } },
    { "update_transaction", { "update_transaction", 2 } },
};

}

int main(int argc, char** argv)
{
    keep_freed_memory_for_reuse();
    bench::initialize(argc, argv, 7);
    ledger();
    auto month = std::string(R"({"personId":1,"year":2024,"month":6})");
    auto year = std::string(R"({"personId":1,"year":2024})");
    benchmark::RegisterBenchmark("list_transactions/month", read_command, "list_transactions", month);
    benchmark::RegisterBenchmark("list_transactions_year", read_command, "list_transactions_year", year);
    benchmark::RegisterBenchmark("get_monthly_totals", read_command, "get_monthly_totals", month);
    benchmark::RegisterBenchmark("get_yearly_totals", read_command, "get_yearly_totals", year);
    benchmark::RegisterBenchmark("get_category_totals_for_year", read_command, "get_category_totals_for_year", year);
    benchmark::RegisterBenchmark(
        "list_tag_summaries", read_command, "list_tag_summaries", std::string(R"({"personId":1})"));
    benchmark::RegisterBenchmark("check_manual_duplicates", read_command, "check_manual_duplicates",
        std::string(R"({"personId":1,"date":"2024-06-12","amount":1500,"flowType":"outflow","counterparty":"Jumbo"})"));
    benchmark::RegisterBenchmark("create_transaction", create_transaction);
    benchmark::RegisterBenchmark("update_transaction", update_transaction);

    bench::TargetReporter reporter(TARGETS);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    benchmark::Shutdown();
    return 0;
}
