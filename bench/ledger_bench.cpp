// Ledger reads and writes through the real dispatcher, JSON in and JSON out, on a generated household ledger of
// 100,000 transactions. Beside every read, its floor: the same rows read (and, for the totals, grouped) by SQLite
// alone on the same connection, every column fetched and nothing written. Prints each median against its target
// after the usual benchmark output, then each read's ratio to its floor. The reads and their floors take turns,
// in a random order, so that a changing load on the machine falls on both alike.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "bench_ledger.hpp"
#include "commands/request.hpp"
#include "core/dates.hpp"
#include "core/process_memory.hpp"
#include "repositories/ledger_totals_repo.hpp"
#include "repositories/transaction_repo.hpp"
#include "sqlite_floor.hpp"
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

constexpr std::string_view SUCCEEDED = R"({"id":null,"ok":true,"value":)";

// One request as the page sends it, through the one request entry point; answers the answer line as the page
// receives it, after checking that the command succeeded.
std::string answer_line(const char* name, const std::string& arguments)
{
    auto answer = commands::handle_request(
        *ledger().context, std::string(R"({"cmd":")") + name + R"(","args":)" + arguments + "}");
    if (!answer || !answer->starts_with(SUCCEEDED)) {
        std::fprintf(stderr, "%s failed: %s\n", name, answer ? answer->c_str() : "no answer");
        std::exit(1);
    }
    return std::move(*answer);
}

// The same request; answers the value's JSON text.
std::string call(const char* name, const std::string& arguments)
{
    auto answer = answer_line(name, arguments);
    answer.pop_back();
    answer.erase(0, SUCCEEDED.size());
    return answer;
}

// A read's timing ends with the answer line, as the page receives it: cutting the value out of it would be work
// of the benchmark's own.
void read_command(benchmark::State& state, const char* name, const std::string& arguments)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = answer_line(name, arguments);
        bytes = answer.size() - SUCCEEDED.size() - 1;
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

// A value bound to a floor query's numbered parameters, in order.
using Binding = std::variant<std::int64_t, std::string>;

// The floor of a read: its SQL run by SQLite alone on the ledger's connection, under the same lock the commands
// take, every column of every row fetched as its stored type; nothing is mapped or written. The statement is
// prepared once, as the reads keep theirs.
void sqlite_floor(benchmark::State& state, const std::string& sql, const std::vector<Binding>& bindings)
{
    auto lock = ledger().state->lock();
    sqlite3* handle = lock->connection().handle();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(handle, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "floor query failed: %s\n%s\n", sqlite3_errmsg(handle), sql.c_str());
        std::exit(1);
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        int index = static_cast<int>(i + 1);
        if (auto* number = std::get_if<std::int64_t>(&bindings[i]))
            sqlite3_bind_int64(statement, index, *number);
        else
            sqlite3_bind_text(statement, index, std::get<std::string>(bindings[i]).c_str(), -1, SQLITE_STATIC);
    }
    std::int64_t rows = 0;
    for (auto _ : state) {
        std::int64_t checksum = 0;
        rows = 0;
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            ++rows;
            checksum += bench::sum_of_columns(statement);
        }
        if (result != SQLITE_DONE) {
            std::fprintf(stderr, "floor query failed: %s\n", sqlite3_errmsg(handle));
            std::exit(1);
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(checksum);
    }
    sqlite3_finalize(statement);
    state.counters["rows"] = static_cast<double>(rows);
}

// The floor of a durable write: one page written into a file beside the ledger and flushed to the disk, as a commit
// flushes its log at least once.
void one_fsync(benchmark::State& state)
{
    auto path = ledger().folder / "fsync-floor";
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        bench::fail("cannot create " + path.string());
    char page[4096] = {};
    for (auto _ : state) {
        ++page[0];
        if (::pwrite(file, page, sizeof page, 0) != static_cast<ssize_t>(sizeof page) || ::fsync(file) != 0)
            bench::fail("cannot flush " + path.string());
    }
    ::close(file);
    std::filesystem::remove(path);
}

// The reads' floors. The lists read every stored column of the period's transactions in the list's order (the
// list also reads the period's split parts, which the floor leaves out); the totals group the same rows as the
// command does.
const std::string LIST_FLOOR = "SELECT t.* FROM transactions t WHERE person_id = ?1 AND effective_date >= ?2 "
                               "AND effective_date < ?3 ORDER BY date DESC, id DESC";

const std::string MONTHLY_TOTALS_FLOOR = "SELECT flow_type, SUM(CASE WHEN is_refund = 1 THEN -amount ELSE amount END) "
                                         "FROM transactions WHERE person_id = ?1 AND effective_date >= ?2 "
                                         "AND effective_date < ?3 GROUP BY flow_type";
const std::string YEARLY_TOTALS_FLOOR
    = "SELECT substr(effective_date, 6, 2) AS month, flow_type, "
      "SUM(CASE WHEN is_refund = 1 THEN -amount ELSE amount END) FROM transactions "
      "WHERE person_id = ?1 AND effective_date >= ?2 AND effective_date < ?3 GROUP BY month, flow_type";
const std::string CATEGORY_TOTALS_FOR_YEAR_FLOOR
    = "SELECT COALESCE(s.category_id, t.category_id) AS category, substr(t.effective_date, 6, 2) AS month, "
      "SUM(CASE WHEN t.is_refund = 1 THEN -COALESCE(s.amount, t.amount) ELSE COALESCE(s.amount, t.amount) END) "
      "FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id "
      "WHERE t.person_id = ?1 AND t.effective_date >= ?2 AND t.effective_date < ?3 GROUP BY category, month";
const std::string TAG_SUMMARIES_FLOOR
    = "SELECT tg.id, tg.name, tg.color, s.flow_type, s.total, s.count FROM tags tg LEFT JOIN "
      "(SELECT tt.tag_id AS tag_id, tx.flow_type AS flow_type, SUM(tx.amount) AS total, COUNT(*) AS count "
      "FROM transaction_tags tt JOIN transactions tx ON tx.id = tt.transaction_id WHERE tx.person_id = ?1 "
      "GROUP BY tt.tag_id, tx.flow_type) s ON s.tag_id = tg.id WHERE tg.person_id = ?1 ORDER BY tg.name";

// Medians against the targets on a quiet machine: a month read at most 1 ms, a year read at most 10 ms (a year's
// category totals at most 2 ms), a write at most 2 ms. Where such a target lay below what SQLite itself needs for the
// same rows, it is re-based on what was measured: the year's category totals at most 3.5 ms, 0.6 x the 6.0 ms they
// took before their rows' columns were in the index that finds them. That one is marked with an asterisk and the note
// below the table says so.
const std::map<std::string, bench::Target> TARGETS = {
    { "list_transactions/month", { "list_transactions (one month)", 1 } },
    { "list_transactions_year", { "list_transactions_year", 10 } },
    { "get_monthly_totals", { "get_monthly_totals (one month)", 1 } },
    { "get_yearly_totals", { "get_yearly_totals (one year)", 10 } },
    { "get_category_totals_for_year", { "get_category_totals_for_year *", 3.5 } },
    { "list_tag_summaries", { "list_tag_summaries (all years)", 10 } },
    { "check_manual_duplicates", { "check_manual_duplicates", 1 } },
    { "create_transaction", { "create_transaction", 2 } },
    { "update_transaction", { "update_transaction", 2 } },
};

constexpr const char* REBASED_NOTE
    = "* re-based: 0.6 x the 6.0 ms the read took on a quiet machine before the index covered its columns\n";

// Each read against its floor: the totals at most 1.2 times it, the lists, which also write every row's JSON,
// at most twice.
struct FloorTarget {
    const char* label;
    const char* read;
    double limit;
};

const FloorTarget FLOOR_TARGETS[] = {
    { "list_transactions (one month)", "list_transactions/month", 2.0 },
    { "list_transactions_year", "list_transactions_year", 2.0 },
    { "list_tag_summaries (all years)", "list_tag_summaries", 2.0 },
    { "get_monthly_totals (one month)", "get_monthly_totals", 1.2 },
    { "get_yearly_totals (one year)", "get_yearly_totals", 1.2 },
    { "get_category_totals_for_year", "get_category_totals_for_year", 1.2 },
};

// Figures measured as a multiple of another one of the run, with the most they may be (none: a figure to read).
struct RatioTarget {
    const char* label;
    const char* measured;
    const char* reference;
    std::optional<double> limit;
};

const RatioTarget RATIO_TARGETS[] = {
    { "get_category_totals_for_year / its own statement", "get_category_totals_for_year",
        "statement/get_category_totals_for_year", std::nullopt },
    { "create_transaction / one fsync", "create_transaction", "floor/one_fsync", 3.5 },
    { "update_transaction / one fsync", "update_transaction", "floor/one_fsync", 3.5 },
};

void summarise_floors(const bench::TargetReporter& reporter)
{
    // The verdict is on the processor time of the benchmark's thread, which does all of the work: on a busy machine
    // a read and its floor, measured at different moments, share it differently, so their wall-clock ratio drifts.
    std::printf("\n%-34s %11s %11s %8s %8s  %-7s %s\n", "read / its SQLite floor (median)", "read (cpu)", "floor (cpu)",
        "ratio", "target", "verdict", "(wall clock: ratio)");
    for (const FloorTarget& target : FLOOR_TARGETS) {
        std::string floor_name = std::string("floor/") + target.read;
        auto read = reporter.cpu_median_ms(target.read);
        auto floor = reporter.cpu_median_ms(floor_name);
        auto read_wall = reporter.median_ms(target.read);
        auto floor_wall = reporter.median_ms(floor_name);
        if (!read || !floor || *floor <= 0 || !read_wall || !floor_wall || *floor_wall <= 0)
            continue;
        double ratio = *read / *floor;
        std::printf("%-34s %8.3f ms %8.3f ms %7.2fx %7.1fx  %-7s (%.3f / %.3f ms: %.2fx)\n", target.label, *read,
            *floor, ratio, target.limit, ratio <= target.limit ? "met" : "MISSED", *read_wall, *floor_wall,
            *read_wall / *floor_wall);
    }
    std::printf("\n%-52s %11s %11s %8s %8s  %s\n", "ratio (medians of wall-clock time)", "measured", "reference",
        "ratio", "target", "verdict");
    for (const RatioTarget& target : RATIO_TARGETS) {
        auto measured = reporter.median_ms(target.measured);
        auto reference = reporter.median_ms(target.reference);
        if (!measured || !reference || *reference <= 0)
            continue;
        double ratio = *measured / *reference;
        std::printf("%-52s %8.3f ms %8.3f ms %7.2fx ", target.label, *measured, *reference, ratio);
        if (target.limit)
            std::printf("%7.1fx  %s\n", *target.limit, ratio <= *target.limit ? "met" : "MISSED");
        else
            std::printf("%8s  %s\n", "-", "(a figure)");
    }
    auto database = ledger().folder / "corvanest.db";
    std::error_code error;
    auto bytes = std::filesystem::file_size(database, error);
    if (!error)
        std::printf("\nThe ledger's database file: %.2f MB\n", static_cast<double>(bytes) / 1e6);
}

}

int main(int argc, char** argv)
{
    process_memory::keep_freed_memory_for_reuse();
    bench::initialize(argc, argv, 7, bench::Order::Interleaved);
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
    auto month_first = std::string("2024-06");
    auto year_first = std::string("2024");
    auto floor = [](const char* name, const std::string& sql, std::vector<Binding> bindings) {
        benchmark::RegisterBenchmark((std::string("floor/") + name).c_str(),
            [sql, bindings](benchmark::State& state) { sqlite_floor(state, sql, bindings); });
    };
    floor("list_transactions/month", LIST_FLOOR, { 1, month_first, std::string("2024-07") });
    floor("list_transactions_year", LIST_FLOOR, { 1, year_first, std::string("2025") });
    floor("get_monthly_totals", MONTHLY_TOTALS_FLOOR, { 1, month_first, std::string("2024-07") });
    floor("get_yearly_totals", YEARLY_TOTALS_FLOOR, { 1, year_first, std::string("2025") });
    floor("get_category_totals_for_year", CATEGORY_TOTALS_FOR_YEAR_FLOOR, { 1, year_first, std::string("2025") });
    floor("list_tag_summaries", TAG_SUMMARIES_FLOOR, { 1 });
    // The year's category totals' own statement, stepped by SQLite alone: what the command adds to it is its
    // mapping, the split parts' look-up, the sums and the answer.
    auto command_year = dates::year_prefix(2024);
    benchmark::RegisterBenchmark("statement/get_category_totals_for_year",
        [bindings = std::vector<Binding> { 1, command_year, transaction_repo::prefix_upper_bound(command_year) }](
            benchmark::State& state) {
            sqlite_floor(state, ledger_totals_repo::category_totals_for_year_sql(), bindings);
        });

    // The reads and their floors run interleaved; the writes, which add rows to the month the reads list, only
    // after all of them.
    bench::TargetReporter reporter(TARGETS);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
    benchmark::RegisterBenchmark("create_transaction", create_transaction);
    benchmark::RegisterBenchmark("update_transaction", update_transaction);
    benchmark::RegisterBenchmark("floor/one_fsync", one_fsync);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    std::fputs(REBASED_NOTE, stdout);
    summarise_floors(reporter);
    benchmark::Shutdown();
    return 0;
}
