// Bank import through the real dispatcher, JSON in and JSON out: a 20,000-row ING file (new-style, ';', eleven
// columns) staged for a profile with 300 learned mappings and 100,000 transactions already in its ledger, then
// read back and reviewed in bulk. Beside it, a year of card payments of 20,000 and of 60,000 rows in which every
// row names a counterparty of its own, committed with the same fan-out. Beside the staging, the review and the
// commit, each one's floor, measured in the same run: SQLite's own insert of the rows the file stages, SQLite's own
// update of the reviewed rows with the whole-batch answer, and SQLite's own INSERT ... SELECT of the 20,000-row file.
// Beside the read of the staged batch and the two exports of the 100,000 transactions, theirs: SQLite reading the
// same rows on the same connection, and for an export, the rows it writes with their split parts joined in, then
// the export's bytes saved in the same folder as an export saves them (flushed, renamed, the folder flushed).
// Prints each median against its target for a quiet machine after the usual benchmark output, then each figure's
// ratio to its floor or its reference. The repetitions of all of them take turns in a random order, so that a
// changing load on the machine falls alike on a figure and its floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "bench_ledger.hpp"
#include "commands/dispatcher.hpp"
#include "commands/request.hpp"
#include "core/process_memory.hpp"
#include "db/page_cache.hpp"
#include "host_child.hpp"
#include "ledger_generator.hpp"
#include "services/import_service.hpp"
#include "sqlite_floor.hpp"
#include "target_reporter.hpp"

namespace {

// The exports land in the benchmark's own folder, which goes when the benchmark ends.
class ExportingApp final : public QuietApp {
public:
    explicit ExportingApp(std::filesystem::path folder)
        : QuietApp(std::filesystem::temp_directory_path())
        , m_folder(std::move(folder))
    {
    }
    std::optional<std::filesystem::path> save_file(std::string_view name, const std::vector<FileFilter>&) override
    {
        return m_folder / std::string(name);
    }

private:
    std::filesystem::path m_folder;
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

// The first line of every ING file of the benchmark.
const char* const ING_FILE_HEADER
    = R"x("Datum";"Naam / Omschrijving";"Rekening";"Tegenrekening";"Code";"Af Bij";"Bedrag (EUR)";"Mutatiesoort";"Mededelingen";"Saldo na mutatie";"Tag")x"
      "\r\n";

std::string ing_file()
{
    std::mt19937 random(20261216);
    std::string file = ING_FILE_HEADER;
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

std::string parse_arguments_of(const std::string& file)
{
    return nlohmann::json { { "personId", 1 }, { "csvContent", file } }.dump();
}

std::string card_payments_file(int rows);

struct Fixture : bench::OpenLedger {
    std::string file;
    std::string parse_arguments;
    std::vector<std::int64_t> outflow_categories;
    std::int64_t shared_account = 0;
    // The category the linked profile files the reviewed rows under: its first live outflow category.
    std::int64_t linked_outflow_category = 0;
    std::string card_payments_20000;
    std::string card_payments_60000;
};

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
    fixture.linked_outflow_category = TRY(db::query_value<std::int64_t>(connection,
        "SELECT id FROM categories WHERE person_id = 2 AND flow_type_group = 'outflow' AND deleted_at IS NULL ORDER "
        "BY sort_order, name LIMIT 1"));
    return {};
}

Fixture& fixture()
{
    static std::unique_ptr<Fixture> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<Fixture>();
    auto folder = bench::temporary_folder("tarnovelle-import-bench");
    bench::open_ledger(*instance,
        { .folder = folder,
            .shape = { .all_to_first_profile = true },
            .announcement = "Generating 100,000 transactions and 300 mappings...",
            .prepare =
                [](db::Connection& connection) {
                    if (auto added = add_mappings(connection, *instance); !added)
                        bench::fail("mappings failed: " + added.error().display_text());
                } },
        std::make_unique<ExportingApp>(folder));
    instance->file = ing_file();
    instance->parse_arguments = parse_arguments_of(instance->file);
    instance->card_payments_20000 = parse_arguments_of(card_payments_file(20'000));
    instance->card_payments_60000 = parse_arguments_of(card_payments_file(60'000));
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

// A request line as the page sends it.
std::string request_line(const char* name, const std::string& arguments)
{
    return std::string(R"({"id":1,"cmd":")") + name + R"(","args":)" + arguments + "}";
}

// The same call as `call`, made as the page makes it: one request line through the one request entry point; the
// value of its answer's envelope.
std::string answer_of(const std::string& line)
{
    auto answer = commands::handle_request(*fixture().context, line);
    constexpr std::string_view ANSWERED = R"({"id":1,"ok":true,"value":)";
    if (!answer || !answer->starts_with(ANSWERED)) {
        std::fprintf(stderr, "request failed: %s\n", answer ? answer->substr(0, 400).c_str() : "no answer");
        std::exit(1);
    }
    return answer->substr(ANSWERED.size(), answer->size() - ANSWERED.size() - 1);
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

// Staging a whole file, request text to answer text, once a round. Each batch is discarded outside the timing, so
// the staging area stays as small as it is in use.
void stage_each_round(benchmark::State& state, const std::string& parse_arguments)
{
    std::string line = request_line("parse_csv", parse_arguments);
    for (auto _ : state) {
        auto answer = answer_of(line);
        state.PauseTiming();
        auto batch = nlohmann::json::parse(answer)["batch_id"].get<std::string>();
        call("discard_import", batch_arguments(batch));
        state.ResumeTiming();
    }
}

void parse_csv(benchmark::State& state)
{
    stage_each_round(state, fixture().parse_arguments);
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

// The ids of the 1,000 rows of a staged batch that a review confirms: its first outflow rows that duplicate nothing.
std::vector<std::int64_t> reviewed_rows(const std::string& batch)
{
    auto rows = nlohmann::json::parse(call("get_staged_rows", batch_arguments(batch)));
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) {
        if (row["suggested_flow_type"] != "outflow" || !row["duplicate_of_id"].is_null())
            continue;
        ids.push_back(row["id"].get<std::int64_t>());
        if (ids.size() == PATCHED_ROWS)
            break;
    }
    return ids;
}

// The category a review gives the n-th of its rows in the given round: every round changes every row.
std::int64_t review_category(std::size_t n, int round)
{
    const auto& categories = fixture().outflow_categories;
    return categories[(n + static_cast<std::size_t>(round)) % categories.size()];
}

// One review request confirming 1,000 rows of the 20,000-row batch under an outflow category; the answer holds
// the whole batch, as the page receives it.
void set_staged_rows(benchmark::State& state)
{
    std::string batch = stage_file();
    auto ids = reviewed_rows(batch);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < ids.size(); ++i)
            list.push_back({ { "id", ids[i] }, { "flow_type", "outflow" }, { "category_id", review_category(i, round) },
                { "is_confirmed", true }, { "is_refund", false } });
        std::string arguments = nlohmann::json { { "batchId", batch }, { "patches", list } }.dump();
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(call("set_staged_rows", arguments));
    }
    call("discard_import", batch_arguments(batch));
}

// Runs SQL of the benchmark's own on the ledger, outside any command; ends the benchmark saying `what` failed.
void execute_or_fail(const std::string& script, const char* what)
{
    auto lock = fixture().state->lock();
    if (auto done = lock->connection().execute_batch(script); !done)
        bench::fail(std::string(what) + " failed: " + done.error().display_text());
}

// The whole file reviewed: every row confirmed under an outflow or inflow category of the owner.
std::string stage_reviewed_file(const std::string& parse_arguments)
{
    auto staged = nlohmann::json::parse(call("parse_csv", parse_arguments));
    std::string batch = staged["batch_id"].get<std::string>();
    execute_or_fail("UPDATE import_staging SET is_confirmed = 1, is_refund = 0, suggested_flow_type = 'outflow', "
                    "suggested_category_id = "
            + std::to_string(fixture().outflow_categories.front())
            + " WHERE suggested_category_id IS NULL OR is_refund = 1 OR suggested_flow_type = 'inflow'",
        "review");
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
    execute_or_fail("DELETE FROM transactions WHERE import_batch_id = '" + batch
            + "'; DELETE FROM import_mappings WHERE id > (SELECT MIN(id) + 299 FROM import_mappings);",
        "clean-up");
}

// Back to the profile's 300 mappings.
void keep_first_mappings()
{
    execute_or_fail("DELETE FROM import_mappings WHERE id > (SELECT MIN(id) + 299 FROM import_mappings)", "clean-up");
}

// The commit of a whole reviewed file once a round, on the shared account: the other linked profile receives every
// row too. Staging, review and taking the batch out of the ledger again are outside the timing.
void commit_each_round(benchmark::State& state, const std::string& parse_arguments)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string batch = stage_reviewed_file(parse_arguments);
        std::string arguments = commit_arguments(batch);
        state.ResumeTiming();
        benchmark::DoNotOptimize(call("commit_import", arguments));
        state.PauseTiming();
        remove_batch(batch);
        state.ResumeTiming();
    }
}

// The reviewed 20,000-row batch.
void commit_import(benchmark::State& state)
{
    commit_each_round(state, fixture().parse_arguments);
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

constexpr std::string_view INSERT_SELECT_SQL = R"(INSERT INTO transactions (person_id, account_id,
    destination_account_id, date, effective_date, flow_type, category_id, amount, description, recurring_id,
    generated_for_period, import_hash, import_batch_id, counterparty, is_refund, counter_account, mutation_type, memo)
    SELECT ?2, ?3, NULL, parsed_date, date(parsed_date, 'start of month'), suggested_flow_type,
        CASE WHEN ?4 = 0 THEN suggested_category_id ELSE ?4 END, abs(parsed_amount), raw_description, NULL, NULL,
        computed_hash, batch_id, raw_counterparty, is_refund, counter_account, mutation_type, memo
    FROM import_staging WHERE batch_id = ?1 AND is_confirmed = 1 AND duplicate_of_id IS NULL ORDER BY id)";

// Medians against the targets on a quiet machine. Those of the staging, the review and the commit are their ratio
// targets below times their floors as measured on a quiet machine (about 113 ms for the staging insert, 50 ms for the
// review's updates with the whole-batch answer, and 415 ms for the INSERT ... SELECT): less than that, SQLite itself
// cannot do. The read of the staged rows and the exports keep their own, which SQLite's share leaves room for.
const std::map<std::string, bench::Target> TARGETS = {
    { "parse_csv", { "parse_csv (20,000 ING rows)", 150 } },
    { "get_staged_rows", { "get_staged_rows (20,000 rows)", 60 } },
    { "set_staged_rows", { "set_staged_rows (1,000 patches)", 60 } },
    { "commit_import", { "commit_import (20,000 rows, fan-out)", 540 } },
    { "export_transactions_csv_to_file", { "export CSV (100,000 transactions)", 300 } },
    { "export_transactions_json_to_file", { "export JSON (100,000 transactions)", 500 } },
};

}

namespace {

// Card payments as a year of them reads on a statement: shops, stalls, cafés, garages and web shops behind the
// payment services' terminals, written the way each terminal writes its name. The number at the end of every name
// (a branch, a terminal, an order) is different in every row, so no two rows share a counterparty.
const char* const CARD_SERVICES[]
    = { "", "CCV*", "SumUp  *", "Zettle_*", "BCK*", "MSP*", "Mollie*", "PAY.nl*", "Adyen ", "Worldline*" };
const char* const TRADES[] = { "Bakkerij", "Slagerij", "Koffiebar", "Eetcafe", "Bloemenkiosk", "Fietsenmaker",
    "Kapsalon", "Marktkraam", "Parkeergarage", "Tankstation", "Boekhandel", "Pizzeria", "Snackbar", "IJssalon",
    "Kringloop", "Drogisterij", "Sushi", "Wasserette", "Dierenspeciaalzaak", "Speelgoed", "Wijnhandel", "Kaashandel",
    "Viswinkel", "Tapasbar", "Lunchroom", "Schoenmaker", "Opticien", "Bouwmarkt", "Tuincentrum", "Sportwinkel" };
const char* const NAMES[] = { "de Vries", "Jansen", "Bakker", "Visser", "Smit", "Meijer", "de Boer", "Mulder",
    "de Groot", "Bos", "Vos", "Peters", "Hendriks", "van Leeuwen", "Dekker", "Brouwer", "de Wit", "Dijkstra", "Smits",
    "de Graaf", "van der Meer", "Kok", "Jacobs", "de Haan", "Vermeulen", "van den Berg", "van Dijk", "Schouten",
    "van Beek", "Willems", "Het Hoekje", "De Zon", "Oost", "Centraal", "Noorderlicht", "De Molen", "Het Anker" };
const char* const TOWNS[] = { "Utrecht", "Amsterdam", "Rotterdam", "Den Haag", "Eindhoven", "Groningen", "Zwolle",
    "Arnhem", "Leiden", "Haarlem", "Delft", "Nijmegen", "Tilburg", "Breda", "Maastricht", "Amersfoort", "Deventer",
    "Alkmaar", "Hoorn", "Gouda", "Zeist", "Houten", "Bunnik", "Middelburg", "Leeuwarden", "Assen", "Emmen", "Venlo" };
const char* const WALLETS[] = { "Apple Pay", "Google Pay", "Contactloos", "Pinpas", "Apple Pay", "Contactloos" };

template <std::size_t N> const char* pick(const char* const (&list)[N], std::uint32_t n)
{
    return list[n % N];
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string card_counterparty(int n, std::mt19937& random)
{
    std::string trade = pick(TRADES, random());
    std::string name = pick(NAMES, random());
    std::string town = pick(TOWNS, random());
    std::string number = std::to_string(1000 + n);
    switch (random() % 6) {
    case 0:
        return upper(trade + " " + name + " " + town) + " " + number;
    case 1:
        return std::string(pick(CARD_SERVICES, random())) + trade + " " + name + " " + number;
    case 2:
        return trade + " " + name + " " + number + " " + town;
    case 3:
        return upper(name) + " " + number + " " + upper(town);
    case 4:
        return std::string(pick(CARD_SERVICES, random())) + name + " " + trade + " " + town + " " + number;
    default:
        return "Bestelling " + number + " " + name + " " + trade;
    }
}

// A year of card payments, dated through the year in file order, each row at a counterparty of its own.
std::string card_payments_file(int rows)
{
    std::mt19937 random(20261217);
    std::string file = ING_FILE_HEADER;
    file.reserve(static_cast<std::size_t>(rows) * 300);
    for (int n = 0; n < rows; ++n) {
        std::string name = card_counterparty(n, random);
        bool inflow = random() % 25 == 0;
        int cents = 100 + static_cast<int>(random() % (random() % 4 == 0 ? 40'000 : 4'000));
        int day_of_year = static_cast<int>(static_cast<long long>(n) * 365 / rows);
        auto date = std::chrono::sys_days(std::chrono::year { 2025 } / 1 / 1) + std::chrono::days { day_of_year };
        std::chrono::year_month_day ymd { date };
        unsigned month = static_cast<unsigned>(ymd.month());
        unsigned day = static_cast<unsigned>(ymd.day());
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "2025%02u%02u", month, day);
        char amount[32];
        std::snprintf(amount, sizeof amount, "%d,%02d", cents / 100, cents % 100);
        char time[8];
        std::snprintf(time, sizeof time, "%02u:%02u", 7 + static_cast<unsigned>(random() % 16),
            static_cast<unsigned>(random() % 60));
        char transaction[16];
        std::snprintf(transaction, sizeof transaction, "%08X", static_cast<unsigned>(random()));
        std::string when = std::to_string(day) + "-" + std::to_string(month) + "-2025";
        std::string notes = inflow ? "Naam: " + name + " Omschrijving: Terugbetaling "
                + std::to_string(random() % 90'000) + " IBAN: NL" + std::to_string(10 + random() % 89) + "INGB000"
                + std::to_string(1'000'000 + random() % 8'999'999) + " Valutadatum: " + when
                                   : "Pasvolgnr: 00" + std::to_string(1 + random() % 4) + " " + when + " " + time
                + " Transactie: " + transaction + " Term: " + std::to_string(100'000 + random() % 900'000) + " "
                + pick(WALLETS, random()) + " Valutadatum: " + when;
        file += "\"";
        file += stamp;
        file += "\";\"" + name + "\";\"NL20INGB0001234567\";\""
            + (inflow ? "NL44RABO0" + std::to_string(100'000'000 + n) : "") + "\";\"" + (inflow ? "OV" : "BA") + "\";\""
            + (inflow ? "Bij" : "Af") + "\";\"" + amount + "\";\"" + (inflow ? "Overschrijving" : "Betaalautomaat")
            + "\";\"" + notes + "\";\"1.234,56\";\"\"\r\n";
    }
    return file;
}

// Staging the year of card payments, with the profile's 300 mappings or with 20,000 more learned from the year
// before: the counterparties of that year, none of them in this file.
void parse_card_payments(benchmark::State& state, bool after_a_year_of_learning)
{
    if (after_a_year_of_learning) {
        std::mt19937 random(20251217);
        auto lock = fixture().state->lock();
        auto& connection = lock->connection();
        auto added = [&]() -> Result<void> {
            TRY(connection.execute_batch("BEGIN IMMEDIATE"));
            for (int n = 0; n < 20'000; ++n)
                TRY(db::execute(connection,
                    "INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (1, ?1, ?2)",
                    card_counterparty(100'000 + n, random), fixture().outflow_categories.front()));
            return connection.execute_batch("COMMIT");
        }();
        if (!added)
            bench::fail("mappings failed: " + added.error().display_text());
    }
    stage_each_round(state, fixture().card_payments_20000);
    if (after_a_year_of_learning)
        keep_first_mappings();
}

// The commit of a file in which every row names a counterparty of its own: the owner learns a new mapping for each.
void commit_card_payments(benchmark::State& state, const std::string* arguments)
{
    commit_each_round(state, *arguments);
}

// The floor under any commit: the reviewed 20,000-row file written into the ledger by SQLite alone, one
// INSERT ... SELECT for the owner and one for the linked profile, in one transaction with the commit's page cache.
void insert_select(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string batch = stage_reviewed_file(fixture().parse_arguments);
        state.ResumeTiming();
        {
            auto lock = fixture().state->lock();
            auto& connection = lock->connection();
            db::WiderPageCache cache(connection, 64 * 1024);
            auto written = [&]() -> Result<void> {
                TRY(connection.execute_batch("BEGIN IMMEDIATE"));
                for (auto [person, category] : { std::pair<std::int64_t, std::int64_t> { 1, 0 },
                         std::pair<std::int64_t, std::int64_t> { 2, fixture().linked_outflow_category } })
                    TRY(db::execute(connection, INSERT_SELECT_SQL, batch, person, fixture().shared_account, category));
                return connection.execute_batch("COMMIT");
            }();
            if (!written) {
                std::fprintf(stderr, "INSERT ... SELECT failed: %s\n", written.error().display_text().c_str());
                std::exit(1);
            }
        }
        state.PauseTiming();
        call("discard_import", batch_arguments(batch));
        remove_batch(batch);
        state.ResumeTiming();
    }
}

// SQLite's own calls on the ledger's connection, for the floors below; a failure ends the benchmark.
void check_sqlite(sqlite3* handle, int result, const char* what)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
        bench::fail(std::string(what) + " failed: " + sqlite3_errmsg(handle));
}

sqlite3_stmt* prepare_or_fail(sqlite3* handle, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    check_sqlite(handle, sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), "prepare");
    return statement;
}

void execute_sql_or_fail(sqlite3* handle, const char* sql)
{
    check_sqlite(handle, sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), sql);
}

// A value of a staged row as SQLite stores it.
using StoredValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// The columns the staging writes for every row beside its batch id, in the order it binds them.
constexpr const char* STAGED_COLUMNS
    = "raw_date, raw_amount, raw_description, raw_counterparty, parsed_date, parsed_amount, suggested_flow_type, "
      "suggested_category_id, computed_hash, duplicate_of_id, is_confirmed, is_refund, source_line, counter_account, "
      "mutation_type, memo, validation_error";
constexpr int STAGED_COLUMN_COUNT = 17;

// The rows that parse_csv stages from the ING file, as stored: read back once from a batch it staged.
const std::vector<std::vector<StoredValue>>& staged_values()
{
    static const std::vector<std::vector<StoredValue>> rows = [] {
        std::string batch = stage_file();
        std::vector<std::vector<StoredValue>> read;
        {
            auto lock = fixture().state->lock();
            sqlite3* handle = lock->connection().handle();
            sqlite3_stmt* select = prepare_or_fail(handle,
                std::string("SELECT ") + STAGED_COLUMNS + " FROM import_staging WHERE batch_id = ?1 ORDER BY id");
            sqlite3_bind_text(select, 1, batch.c_str(), -1, SQLITE_TRANSIENT);
            int result;
            while ((result = sqlite3_step(select)) == SQLITE_ROW) {
                auto& row = read.emplace_back();
                for (int column = 0; column < STAGED_COLUMN_COUNT; ++column) {
                    switch (sqlite3_column_type(select, column)) {
                    case SQLITE_INTEGER:
                        row.emplace_back(sqlite3_column_int64(select, column));
                        break;
                    case SQLITE_TEXT:
                        row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, column)),
                            static_cast<std::size_t>(sqlite3_column_bytes(select, column))));
                        break;
                    default:
                        row.emplace_back(nullptr);
                        break;
                    }
                }
            }
            check_sqlite(handle, result, "reading the staged rows");
            sqlite3_finalize(select);
        }
        call("discard_import", batch_arguments(batch));
        return read;
    }();
    return rows;
}

void bind_stored(sqlite3_stmt* statement, int index, const StoredValue& value)
{
    if (auto* number = std::get_if<std::int64_t>(&value))
        sqlite3_bind_int64(statement, index, *number);
    else if (auto* text = std::get_if<std::string>(&value))
        sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
    else
        sqlite3_bind_null(statement, index);
}

// The floor of parse_csv: the staging insert alone. SQLite writes the batch and the 20,000 rows that parse_csv
// stages from the file, with their values as it stored them, in one durable transaction through one prepared
// statement; the file is not read, nothing is matched or looked up.
void staging_insert(benchmark::State& state)
{
    const auto& rows = staged_values();
    for (auto _ : state) {
        // A batch id as the staging makes one: every staged row stores it, so its length is part of what is written.
        std::string batch = import_service::new_batch_id();
        {
            auto lock = fixture().state->lock();
            sqlite3* handle = lock->connection().handle();
            execute_sql_or_fail(handle, "BEGIN IMMEDIATE");
            sqlite3_stmt* owner
                = prepare_or_fail(handle, "INSERT INTO import_batches (batch_id, person_id) VALUES (?1, 1)");
            sqlite3_bind_text(owner, 1, batch.c_str(), -1, SQLITE_STATIC);
            check_sqlite(handle, sqlite3_step(owner), "the batch's insert");
            sqlite3_finalize(owner);
            sqlite3_stmt* insert = prepare_or_fail(handle,
                std::string("INSERT INTO import_staging (batch_id, ") + STAGED_COLUMNS + ") VALUES ("
                    + db::placeholders(1, STAGED_COLUMN_COUNT + 1) + ")");
            for (const auto& row : rows) {
                sqlite3_bind_text(insert, 1, batch.c_str(), -1, SQLITE_STATIC);
                for (int column = 0; column < STAGED_COLUMN_COUNT; ++column)
                    bind_stored(insert, column + 2, row[static_cast<std::size_t>(column)]);
                check_sqlite(handle, sqlite3_step(insert), "the staging insert");
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
            execute_sql_or_fail(handle, "COMMIT");
        }
        state.PauseTiming();
        call("discard_import", batch_arguments(batch));
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}

// The floor of set_staged_rows: what its answer needs. SQLite writes the review's 1,000 changes through one
// prepared statement in one durable transaction, and the whole batch is answered, as get_staged_rows answers it.
void review_and_answer(benchmark::State& state)
{
    std::string batch = stage_file();
    auto ids = reviewed_rows(batch);
    std::string arguments = batch_arguments(batch);
    int round = 0;
    for (auto _ : state) {
        {
            auto lock = fixture().state->lock();
            sqlite3* handle = lock->connection().handle();
            execute_sql_or_fail(handle, "BEGIN IMMEDIATE");
            sqlite3_stmt* update = prepare_or_fail(handle,
                "UPDATE import_staging SET suggested_flow_type = 'outflow', suggested_category_id = ?1, "
                "is_confirmed = 1, is_refund = 0 WHERE id = ?2");
            for (std::size_t i = 0; i < ids.size(); ++i) {
                sqlite3_bind_int64(update, 1, review_category(i, round));
                sqlite3_bind_int64(update, 2, ids[i]);
                check_sqlite(handle, sqlite3_step(update), "the review's update");
                sqlite3_reset(update);
            }
            sqlite3_finalize(update);
            execute_sql_or_fail(handle, "COMMIT");
        }
        ++round;
        benchmark::DoNotOptimize(call("get_staged_rows", arguments));
    }
    call("discard_import", arguments);
}

// Steps a floor's query to its end, taking every column of every row; answers a sum of what was read.
std::int64_t read_every_row(sqlite3* handle, sqlite3_stmt* statement, const char* what)
{
    std::int64_t checksum = 0;
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        checksum += bench::sum_of_columns(statement);
    check_sqlite(handle, result, what);
    return checksum;
}

// The floor of get_staged_rows: SQLite reading the batch's staged rows, every column the answer holds, with the
// same statement on the same connection.
void read_staged_rows(benchmark::State& state)
{
    std::string batch = stage_file();
    static const std::string sql = "SELECT id, batch_id, raw_date, raw_amount, raw_description, raw_counterparty, "
                                   "parsed_date, parsed_amount, suggested_flow_type, suggested_category_id, "
                                   "computed_hash, duplicate_of_id, validation_error, is_confirmed, is_refund, "
                                   "counter_account, mutation_type, memo, source_line, CASE WHEN duplicate_of_id IS "
                                   "NULL THEN 0 ELSE EXISTS (SELECT 1 FROM transactions dup WHERE dup.id = "
                                   "duplicate_of_id AND dup.import_hash IS NULL) END FROM import_staging WHERE "
                                   "batch_id = ?1 ORDER BY id";
    for (auto _ : state) {
        auto lock = fixture().state->lock();
        sqlite3* handle = lock->connection().handle();
        sqlite3_stmt* select = prepare_or_fail(handle, sql);
        sqlite3_bind_text(select, 1, batch.c_str(), -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(read_every_row(handle, select, "reading the staged rows"));
        sqlite3_finalize(select);
    }
    call("discard_import", batch_arguments(batch));
}

// What the exports' floors read: the profile's transactions newest first, each joined with its split parts (one
// row for each part, or one for the whole transaction), in the order the export writes them. The CSV floor reads
// the columns a CSV record holds, the category's name among them; the JSON floor every stored column of the
// transaction and the part's category and amount.
const char* const CSV_EXPORT_FLOOR_SQL = R"(SELECT t.date, t.flow_type, c.name, COALESCE(s.amount, t.amount),
        t.is_refund, t.description, t.counter_account, t.mutation_type, t.memo
    FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id
        LEFT JOIN categories c ON c.id = COALESCE(s.category_id, t.category_id) AND c.person_id = t.person_id
    WHERE t.person_id = ?1 ORDER BY t.date DESC, t.id DESC, s.id)";
const char* const JSON_EXPORT_FLOOR_SQL = R"(SELECT t.*, s.category_id, s.amount
    FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id
    WHERE t.person_id = ?1 ORDER BY t.date DESC, t.id DESC, s.id)";

// The bytes of the file an export writes for profile 1, made by one export before the floor's rounds.
std::string exported_bytes(const char* command, const char* file_name)
{
    call(command, R"({"personId":1})");
    std::ifstream in(fixture().folder / file_name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_or_fail(bool done, const char* what)
{
    if (!done)
        bench::fail(std::string(what) + " failed: " + std::strerror(errno));
}

// Writes the bytes into the folder as the exports save a file: a new file beside the target, its bytes flushed to
// the disk, renamed over the target and the folder flushed.
void save_durably(const std::filesystem::path& folder, const std::string& bytes)
{
    auto temporary = folder / ".floor-save.tmp";
    int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    write_or_fail(file >= 0, "creating the floor's file");
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t written = ::write(file, bytes.data() + done, bytes.size() - done);
        write_or_fail(written > 0, "writing the floor's file");
        done += static_cast<std::size_t>(written);
    }
    write_or_fail(::fsync(file) == 0, "flushing the floor's file");
    write_or_fail(::close(file) == 0, "closing the floor's file");
    write_or_fail(::rename(temporary.c_str(), (folder / "floor-export").c_str()) == 0, "renaming the floor's file");
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    write_or_fail(directory >= 0 && ::fsync(directory) == 0, "flushing the folder");
    ::close(directory);
}

// The floor of an export: SQLite reading the rows it writes on the same connection, under the same lock, then
// the export's bytes saved in the same folder as the export saves them.
void read_and_save(benchmark::State& state, const char* sql, const std::string& bytes)
{
    for (auto _ : state) {
        {
            auto lock = fixture().state->lock();
            sqlite3* handle = lock->connection().handle();
            sqlite3_stmt* select = prepare_or_fail(handle, sql);
            sqlite3_bind_int64(select, 1, 1);
            benchmark::DoNotOptimize(read_every_row(handle, select, "reading the exported rows"));
            sqlite3_finalize(select);
        }
        save_durably(fixture().folder, bytes);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void csv_export_floor(benchmark::State& state)
{
    static const std::string bytes = exported_bytes("export_transactions_csv_to_file", "transactions_all.csv");
    read_and_save(state, CSV_EXPORT_FLOOR_SQL, bytes);
}

void json_export_floor(benchmark::State& state)
{
    static const std::string bytes = exported_bytes("export_transactions_json_to_file", "transactions_all.json");
    read_and_save(state, JSON_EXPORT_FLOOR_SQL, bytes);
}

// parse_csv of the 20,000-row file through built test hosts on the ledger's own file, each request timed from its
// line written to its answer line read, in turns with the same request in this process (median of 7 each). The host
// this build made is the first; TARNOVELLE_COMPARE_HOST names another build of it (an older one, say) to be timed in
// the same turns. Each batch is discarded between the rounds, outside the timing.
void host_parse_figures()
{
    using Clock = std::chrono::steady_clock;
    std::vector<const char*> hosts = { TARNOVELLE_HOST_PATH };
    if (const char* other = std::getenv("TARNOVELLE_COMPARE_HOST"); other && *other)
        hosts.push_back(other);
    std::string line = request_line("parse_csv", fixture().parse_arguments) + "\n";
    auto batch_of = [](const std::string& answer) {
        auto at = answer.find(R"("batch_id":")");
        if (at == std::string::npos)
            bench::fail("parse_csv through the host failed: " + answer.substr(0, 400));
        at += 12;
        return answer.substr(at, answer.find('"', at) - at);
    };
    // One host at a time holds the data folder: each round starts each host in turn, times its request and ends it.
    auto through_host = [&](const char* host) {
        auto child = bench::start_host(host, fixture().folder);
        // A snapshot waits for the start's own one, so that no copy of the start runs beside the timed request.
        child.send(R"({"id":0,"cmd":"create_backup","args":{"label":"manual"}})"
                   "\n");
        if (child.read_line().find(R"("ok":true)") == std::string::npos)
            bench::fail(std::string("the host's snapshot failed: ") + host);
        auto started = Clock::now();
        child.send(line);
        auto answer = child.read_line();
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        child.send(request_line("discard_import", batch_arguments(batch_of(answer))) + "\n");
        if (child.read_line().find(R"("ok":true)") == std::string::npos)
            bench::fail("discard_import through the host failed");
        child.finish();
        std::error_code ignored;
        std::filesystem::remove_all(fixture().folder / "backups", ignored);
        return ms;
    };
    constexpr int RUNS = 7;
    std::vector<double> in_process;
    std::vector<std::vector<double>> through(hosts.size());
    for (int run = 0; run < RUNS; ++run) {
        auto started = Clock::now();
        auto answer = answer_of(request_line("parse_csv", fixture().parse_arguments));
        in_process.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        call("discard_import", batch_arguments(nlohmann::json::parse(answer)["batch_id"].get<std::string>()));
        for (std::size_t h = 0; h < hosts.size(); ++h)
            through[h].push_back(through_host(hosts[h]));
    }
    auto median = [](std::vector<double> times) {
        std::ranges::sort(times);
        return times[times.size() / 2];
    };
    double own = median(in_process);
    double hosted = median(through[0]);
    std::printf("\nparse_csv of %d rows (%.1f MB request line), in turns, median of %d each:\n"
                "  in this process                     %8.1f ms\n"
                "  through this build's test host      %8.1f ms   %.2fx   target 1.20x  %s\n",
        FILE_ROWS, static_cast<double>(line.size()) / 1e6, RUNS, own, hosted, hosted / own,
        hosted / own <= 1.2 ? "met" : "MISSED");
    if (hosts.size() > 1)
        std::printf("  through the other test host         %8.1f ms   %.2fx   (%s)\n", median(through[1]),
            median(through[1]) / own, hosts[1]);
    std::fflush(stdout);
}

// One figure measured as a multiple of another, with the most it may be.
struct RatioTarget {
    const char* label;
    const char* measured;
    const char* reference;
    double limit;
};

const RatioTarget RATIO_TARGETS[] = {
    { "parse_csv / its floor: the staging insert alone", "parse_csv", "floor/parse_csv", 1.3 },
    { "set_staged_rows / its floor: updates + whole-batch answer", "set_staged_rows", "floor/set_staged_rows", 1.2 },
    { "commit, 20,000 rows of 480 / INSERT ... SELECT", "commit_import", "insert_select", 1.3 },
    { "commit, 20,000 own counterparties / 20,000 rows of 480", "commit_card_payments_20000", "commit_import", 1.5 },
    { "commit, 60,000 / 20,000 own counterparties", "commit_card_payments_60000", "commit_card_payments_20000", 3.5 },
    { "parse_csv, own counterparties: 20,300 / 300 mappings", "parse_card_payments_20300_mappings",
        "parse_card_payments", 1.5 },
    { "get_staged_rows / its floor: the staged rows read", "get_staged_rows", "floor/get_staged_rows", 2.0 },
    { "export CSV / its floor: the rows read + the file saved", "export_transactions_csv_to_file",
        "floor/export_transactions_csv_to_file", 2.0 },
    { "export JSON / its floor: the rows read + the file saved", "export_transactions_json_to_file",
        "floor/export_transactions_json_to_file", 1.3 },
};

void summarise_ratios(const bench::TargetReporter& reporter)
{
    std::printf("\n%-56s %9s %8s  %-7s %s\n", "ratio (medians of wall-clock time)", "measured", "target", "verdict",
        "(processor time: ratio)");
    for (const RatioTarget& target : RATIO_TARGETS) {
        auto measured = reporter.median_ms(target.measured);
        auto reference = reporter.median_ms(target.reference);
        auto measured_cpu = reporter.cpu_median_ms(target.measured);
        auto reference_cpu = reporter.cpu_median_ms(target.reference);
        if (!measured || !reference || *reference <= 0 || !measured_cpu || !reference_cpu || *reference_cpu <= 0)
            continue;
        double ratio = *measured / *reference;
        std::printf("%-56s %8.2fx %7.2fx  %-7s (%.0f / %.0f ms; %.0f / %.0f ms: %.2fx)\n", target.label, ratio,
            target.limit, ratio <= target.limit ? "met" : "MISSED", *measured, *reference, *measured_cpu,
            *reference_cpu, *measured_cpu / *reference_cpu);
    }
}

}

int main(int argc, char** argv)
{
    process_memory::keep_freed_memory_for_reuse();
    bench::initialize(argc, argv, 5, bench::Order::Interleaved);
    fixture();
    benchmark::RegisterBenchmark("parse_csv", parse_csv)->UseRealTime();
    benchmark::RegisterBenchmark("floor/parse_csv", staging_insert)->UseRealTime();
    benchmark::RegisterBenchmark("get_staged_rows", get_staged_rows)->UseRealTime();
    benchmark::RegisterBenchmark("floor/get_staged_rows", read_staged_rows)->UseRealTime();
    benchmark::RegisterBenchmark("set_staged_rows", set_staged_rows)->UseRealTime();
    benchmark::RegisterBenchmark("floor/set_staged_rows", review_and_answer)->UseRealTime();
    benchmark::RegisterBenchmark("commit_import", commit_import)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("commit_card_payments_20000", commit_card_payments, &fixture().card_payments_20000)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("commit_card_payments_60000", commit_card_payments, &fixture().card_payments_60000)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RegisterBenchmark("insert_select", insert_select)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("parse_card_payments", parse_card_payments, false)->UseRealTime();
    benchmark::RegisterBenchmark("parse_card_payments_20300_mappings", parse_card_payments, true)->UseRealTime();
    benchmark::RegisterBenchmark("export_transactions_csv_to_file", export_command, "export_transactions_csv_to_file")
        ->UseRealTime();
    benchmark::RegisterBenchmark("export_transactions_json_to_file", export_command, "export_transactions_json_to_file")
        ->UseRealTime();
    benchmark::RegisterBenchmark("floor/export_transactions_csv_to_file", csv_export_floor)->UseRealTime();
    benchmark::RegisterBenchmark("floor/export_transactions_json_to_file", json_export_floor)->UseRealTime();

    bench::TargetReporter reporter(TARGETS);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    summarise_ratios(reporter);
    whole_road();
    host_parse_figures();
    benchmark::Shutdown();
    return 0;
}
