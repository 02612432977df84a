// Bank import through the real dispatcher, JSON in and JSON out: a 20,000-row ING file (new-style, ';', eleven
// columns) staged for a profile with 300 learned mappings and 100,000 transactions already in its ledger, then
// read back and reviewed in bulk. Prints each median against its target after the usual benchmark output.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "db/process_memory.hpp"
#include "ledger_generator.hpp"
#include "target_reporter.hpp"

namespace {

class NullApp final : public AppHandle {
public:
    void emit(std::string_view, const nlohmann::json&) override { }
    std::expected<std::filesystem::path, std::string> app_data_dir() override
    {
        return std::filesystem::temp_directory_path();
    }
    std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
    // The exports land in the benchmark's own folder, which goes when the benchmark ends.
    std::optional<std::filesystem::path> save_file(std::string_view name, const std::vector<FileFilter>&) override;
    void restart() override { }
};

constexpr int FILE_ROWS = 20'000;
constexpr int MAPPINGS = 300;
constexpr int PATCHED_ROWS = 1'000;

const char* const SHOPS[] = { "Albert Heijn", "Jumbo", "Lidl", "Aldi", "Plus", "Dirk van den Broek", "Hoogvliet",
    "Kruidvat", "Etos", "HEMA", "Action", "Blokker", "Bol.com", "Coolblue", "Praxis", "Gamma", "Karwei", "IKEA",
    "Shell", "BP", "Esso", "Tango", "NS Reizigers", "Gemeente Utrecht", "Eneco", "Vattenfall", "Ziggo", "KPN",
    "Vodafone", "Zilveren Kruis", "Menzis", "CZ Zorgverzekeringen", "Bakkerij de Graaf", "Slagerij Jansen",
    "Apotheek Centrum", "Tandarts Smit", "Fysio Oost", "Sportschool Fit", "Bibliotheek", "Waterschap" };

const char* const PLACES[]
    = { "Utrecht", "Amsterdam", "Rotterdam", "Den Haag", "Eindhoven", "Groningen", "Zwolle", "Arnhem", "Leiden" };

// The counterparty of file row n: one of 40 chains in one of 12 branches, so the file names 480 parties.
std::string counterparty(int n)
{
    return std::string(SHOPS[n % 40]) + " " + PLACES[(n / 40) % 9] + " " + std::to_string(1000 + (n / 40) % 12);
}

std::string ing_file()
{
    std::mt19937 random(20261216);
    std::string file
        = R"x("Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag")x"
          "\r\n";
    file.reserve(FILE_ROWS * 260);
    for (int n = 0; n < FILE_ROWS; ++n) {
        int party = static_cast<int>(random() % 480);
        bool inflow = random() % 10 == 0;
        int cents = 100 + static_cast<int>(random() % 25'000);
        int day = 1 + n % 28;
        int month = 1 + (n / 28) % 12;
        char date[16];
        std::snprintf(date, sizeof date, "2025%02d%02d", month, day);
        char amount[32];
        std::snprintf(amount, sizeof amount, "%d,%02d", cents / 100, cents % 100);
        std::string name = counterparty(party);
        file += "\"";
        file += date;
        file += "\";\"" + name + "\";\"NL20INGB0001234567\";\"NL" + std::to_string(10 + party % 89) + "RABO0"
            + std::to_string(100000000 + party * 7919 % 899999999) + "\";\"" + (inflow ? "OV" : "BA") + "\";\""
            + (inflow ? "Bij" : "Af") + "\";\"" + amount + "\";\"" + (inflow ? "Overschrijving" : "Betaalautomaat")
            + "\";\"Pasvolgnr: 00" + std::to_string(n % 9) + " " + std::to_string(day) + "-" + std::to_string(month)
            + "-2025 " + std::to_string(8 + n % 12) + ":" + std::to_string(10 + n % 50)
            + " Transactie: " + std::to_string(0x5A000 + n) + " Term: " + std::to_string(200 + party)
            + " Valutadatum: " + std::to_string(day) + "-" + std::to_string(month) + "-2025\";\"1.234,56\";\"\"\r\n";
    }
    return file;
}

struct Fixture;
Fixture& fixture();

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<DbState> state;
    NullApp app;
    DroppedPaths dropped;
    std::unique_ptr<commands::CommandContext> context;
    std::string file;
    std::string parse_arguments;
    std::vector<std::int64_t> outflow_categories;
    std::int64_t shared_account = 0;

    ~Fixture()
    {
        context.reset();
        state.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

std::optional<std::filesystem::path> NullApp::save_file(std::string_view name, const std::vector<FileFilter>&)
{
    return fixture().folder / std::string(name);
}

Result<void> add_mappings(db::Connection& connection, Fixture& fixture)
{
    fixture.outflow_categories = TRY(db::query_all(connection,
        "SELECT id FROM categories WHERE person_id = 1 AND flow_type_group = 'outflow' ORDER BY id",
        [](db::Row& row) { return row.get<std::int64_t>(0); }));
    TRY(connection.execute_batch("BEGIN"));
    for (int n = 0; n < MAPPINGS; ++n) {
        std::int64_t category = fixture.outflow_categories[n % fixture.outflow_categories.size()];
        TRY(db::execute(connection,
            "INSERT INTO import_mappings (person_id, bank_name, counterparty_pattern, category_id) VALUES (1, 'ING', "
            "?1, ?2)",
            counterparty(n), category));
    }
    TRY(connection.execute_batch("COMMIT"));
    fixture.shared_account = TRY(db::query_value<std::int64_t>(connection,
        "SELECT a.account_id FROM person_accounts a JOIN person_accounts b ON b.account_id = a.account_id AND "
        "b.person_id = 2 WHERE a.person_id = 1 LIMIT 1"));
    return {};
}

Fixture& fixture()
{
    static std::unique_ptr<Fixture> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Fixture>();
    instance->folder = std::filesystem::temp_directory_path() / ("tarnovelle-import-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(instance->folder);
    auto connection = db::open(instance->folder / "corvanest.db");
    if (!connection || !db::seed_defaults(*connection)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        std::exit(1);
    }
    std::fprintf(stderr, "Generating 100,000 transactions and 300 mappings...\n");
    if (auto generated = bench::generate_ledger(*connection, { .all_to_first_profile = true }); !generated) {
        std::fprintf(stderr, "generation failed: %s\n", generated.error().display_text().c_str());
        std::exit(1);
    }
    if (auto added = add_mappings(*connection, *instance); !added) {
        std::fprintf(stderr, "mappings failed: %s\n", added.error().display_text().c_str());
        std::exit(1);
    }
    instance->state = std::make_unique<DbState>(std::move(*connection));
    instance->context = std::make_unique<commands::CommandContext>(
        commands::CommandContext { *instance->state, instance->app, instance->dropped });
    instance->file = ing_file();
    instance->parse_arguments = nlohmann::json { { "personId", 1 }, { "csvContent", instance->file } }.dump();
    return *instance;
}

std::string call(const char* name, const std::string& arguments)
{
    auto document = args::JsonDocument::parse(arguments);
    if (!document) {
        std::fprintf(stderr, "%s: unreadable arguments\n", name);
        std::exit(1);
    }
    auto answer
        = commands::dispatch(*fixture().context, name, args::CommandArgs::json((*document)->root(), document->get()));
    if (!answer || !answer->ok) {
        std::fprintf(stderr, "%s failed: %s\n", name, answer ? answer->json.substr(0, 400).c_str() : "not registered");
        std::exit(1);
    }
    return std::move(answer->json);
}

std::string batch_arguments(const std::string& batch)
{
    return nlohmann::json { { "batchId", batch } }.dump();
}

std::string stage_file()
{
    auto answer = nlohmann::json::parse(call("parse_csv", fixture().parse_arguments));
    return answer["batch_id"].get<std::string>();
}

// Staging the whole file, request text to answer text. Each batch is discarded outside the timing, so the
// staging area stays as small as it is in use.
void parse_csv(benchmark::State& state)
{
    for (auto _ : state) {
        auto answer = call("parse_csv", fixture().parse_arguments);
        state.PauseTiming();
        auto batch = nlohmann::json::parse(answer)["batch_id"].get<std::string>();
        call("discard_import", batch_arguments(batch));
        state.ResumeTiming();
    }
    state.counters["rows"] = FILE_ROWS;
}

void get_staged_rows(benchmark::State& state)
{
    std::string batch = stage_file();
    std::string arguments = batch_arguments(batch);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = call("get_staged_rows", arguments);
        bytes = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    call("discard_import", arguments);
}

// One review request confirming 1,000 rows of the 20,000-row batch under an outflow category; the answer holds
// the whole batch, as the page receives it.
void set_staged_rows(benchmark::State& state)
{
    std::string batch = stage_file();
    auto rows = nlohmann::json::parse(call("get_staged_rows", batch_arguments(batch)));
    nlohmann::json patches = nlohmann::json::array();
    for (const auto& row : rows) {
        if (row["suggested_flow_type"] != "outflow" || !row["duplicate_of_id"].is_null())
            continue;
        patches.push_back(row["id"]);
        if (patches.size() == PATCHED_ROWS)
            break;
    }
    const auto& categories = fixture().outflow_categories;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < patches.size(); ++i)
            list.push_back({ { "id", patches[i] }, { "flow_type", "outflow" },
                { "category_id", categories[(i + round) % categories.size()] }, { "is_confirmed", true },
                { "is_refund", false } });
        std::string arguments = nlohmann::json { { "batchId", batch }, { "patches", list } }.dump();
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(call("set_staged_rows", arguments));
    }
    call("discard_import", batch_arguments(batch));
}

// The whole file reviewed: every row confirmed under an outflow or inflow category of the owner.
std::string stage_reviewed_file()
{
    std::string batch = stage_file();
    auto lock = fixture().state->lock();
    auto done = lock->connection().execute_batch("UPDATE import_staging SET is_confirmed = 1, is_refund = 0, "
                                                 "suggested_flow_type = 'outflow', suggested_category_id = "
        + std::to_string(fixture().outflow_categories.front())
        + " WHERE suggested_category_id IS NULL OR is_refund = 1 OR suggested_flow_type = 'inflow'");
    if (!done) {
        std::fprintf(stderr, "review failed: %s\n", done.error().display_text().c_str());
        std::exit(1);
    }
    return batch;
}

std::string commit_arguments(const std::string& batch)
{
    return nlohmann::json {
        { "batchId", batch }, { "personId", 1 }, { "accountId", fixture().shared_account }, { "skipBeforeStart", true }
    }.dump();
}

// Takes the committed batch out of the ledger again, so every round commits into 100,000 transactions.
void remove_batch(const std::string& batch)
{
    auto lock = fixture().state->lock();
    auto done = lock->connection().execute_batch("DELETE FROM transactions WHERE import_batch_id = '" + batch
        + "'; DELETE FROM import_mappings WHERE id > (SELECT MIN(id) + 299 FROM import_mappings);");
    if (!done) {
        std::fprintf(stderr, "clean-up failed: %s\n", done.error().display_text().c_str());
        std::exit(1);
    }
}

// The reviewed 20,000-row batch committed on the shared account: the other linked profile receives every row too.
void commit_import(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string batch = stage_reviewed_file();
        std::string arguments = commit_arguments(batch);
        state.ResumeTiming();
        benchmark::DoNotOptimize(call("commit_import", arguments));
        state.PauseTiming();
        remove_batch(batch);
        state.ResumeTiming();
    }
}

void export_command(benchmark::State& state, const char* name)
{
    std::string arguments = R"({"personId":1})";
    for (auto _ : state)
        benchmark::DoNotOptimize(call(name, arguments));
}

// read_file_text + parse_csv + commit_import of the 20,000-row file, as rows per second.
void whole_road()
{
    auto path
        = std::filesystem::temp_directory_path() / ("tarnovelle-import-road-" + std::to_string(getpid()) + ".csv");
    {
        std::ofstream out(path, std::ios::binary);
        out << fixture().file;
    }
    // The page reads a file that was dropped onto the window.
    fixture().dropped.replace({ path });
    auto start = std::chrono::steady_clock::now();
    auto text = call("read_file_text", nlohmann::json { { "path", path.string() } }.dump());
    auto content = nlohmann::json::parse(text).get<std::string>();
    auto staged = nlohmann::json::parse(
        call("parse_csv", nlohmann::json { { "personId", 1 }, { "csvContent", content } }.dump()));
    std::string batch = staged["batch_id"];
    call("commit_import", commit_arguments(batch));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("whole road (read_file_text + parse_csv + commit_import, %d rows, mapped rows only): %.0f rows/s "
                "(%.0f ms)\n",
        FILE_ROWS, FILE_ROWS / seconds, seconds * 1e3);
    remove_batch(batch);
    std::filesystem::remove(path);
}

const std::map<std::string, bench::Target> TARGETS = {
    { "parse_csv", { "parse_csv (20,000 ING rows)", 150 } },
    { "get_staged_rows", { "get_staged_rows (20,000 rows)", 60 } },
    { "set_staged_rows", { "set_staged_rows (1,000 patches)", 30 } },
    { "commit_import", { "commit_import (20,000 rows, fan-out)", 250 } },
    { "export_transactions_csv_to_file", { "export CSV (100,000 transactions)", 300 } },
    { "export_transactions_json_to_file", { "export JSON (100,000 transactions)", 500 } },
};

}

int main(int argc, char** argv)
{
    keep_freed_memory_for_reuse();
    fixture();
    benchmark::RegisterBenchmark("parse_csv", parse_csv)->UseRealTime();
    benchmark::RegisterBenchmark("get_staged_rows", get_staged_rows)->UseRealTime();
    benchmark::RegisterBenchmark("set_staged_rows", set_staged_rows)->UseRealTime();
    benchmark::RegisterBenchmark("commit_import", commit_import)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("export_transactions_csv_to_file", export_command, "export_transactions_csv_to_file")
        ->UseRealTime();
    benchmark::RegisterBenchmark("export_transactions_json_to_file", export_command, "export_transactions_json_to_file")
        ->UseRealTime();

    bench::initialize(argc, argv, 5);
    bench::TargetReporter reporter(TARGETS);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    whole_road();
    benchmark::Shutdown();
    return 0;
}
