// Documents through the real request entry point, JSON text in and JSON text out: a 5 MiB document created and
// read back, and the list of a profile with 2,000 documents, each beside its floor measured in the same run: the
// hashing, durable file write and row insert that a create cannot do without, the stored file read whole, and
// SQLite reading the listed rows. The figures and their floors take turns in a random order. Then the test host's
// peak memory while it accepts a 50 MiB document (and while it answers it back). Prints each figure's ratio to its
// floor and its absolute target at the end.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sqlite3.h>

#include "bench_ledger.hpp"
#include "commands/request.hpp"
#include "core/process_memory.hpp"
#include "db/transaction.hpp"
#include "repositories/document_repo.hpp"
#include "target_reporter.hpp"

extern char** environ;

namespace {

using bench::fail;

constexpr std::size_t FIVE_MIB = 5 << 20;
constexpr std::size_t FIFTY_MIB = 50 << 20;
constexpr int LISTED_DOCUMENTS = 2000;

// Profile 3 holds the 2,000 listed documents, written straight into the table (they share one content file).
void add_listed_documents(db::Connection& connection)
{
    auto done = db::with_transaction(connection, [](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(c.execute_batch("INSERT INTO persons (id, name) VALUES (3, 'Archive')"));
        for (int i = 0; i < LISTED_DOCUMENTS; ++i) {
            NewDocument document {};
            document.person_id = 3;
            document.title = "Statement " + std::to_string(i);
            if (i % 3 == 0)
                document.description = "Monthly statement";
            document.original_filename = "statement-" + std::to_string(i) + ".pdf";
            document.stored_filename = std::string(64, 'a') + ".pdf";
            document.mime_type = "application/pdf";
            document.sha256 = std::string(64, 'a');
            document.size_bytes = 120'000 + i;
            document.doc_date = "2024-05-01";
            TRY(document_repo::insert_document(c, document));
        }
        return {};
    });
    if (!done)
        fail("cannot add the listed documents: " + done.error().display_text());
}

bench::OpenLedger& store()
{
    static std::unique_ptr<bench::OpenLedger> instance;
    if (instance)
        return *instance;
    instance = std::make_unique<bench::OpenLedger>();
    auto folder = bench::temporary_folder("tarnovelle-docbench");
    // The documents sit in a household's database, not an empty one.
    bench::open_ledger(
        *instance, { .folder = folder, .prepare = add_listed_documents }, std::make_unique<QuietApp>(folder));
    return *instance;
}

// Random content whose first eight bytes are always from 100 to 255, so that a request can be given new content in
// place: their numbers are always three digits long.
std::vector<std::uint8_t> byte_values(std::size_t size)
{
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i < 8 ? 100 + random() % 156 : random() % 256);
    return bytes;
}

// The `bytes` array of that content.
std::string byte_array_text(std::size_t size)
{
    std::string text;
    text.reserve(size * 4 + 2);
    text += '[';
    for (std::uint8_t byte : byte_values(size)) {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(byte);
    }
    text += ']';
    return text;
}

std::string create_request(const std::string& bytes)
{
    return R"({"id":1,"cmd":"create_document","args":{"personId":1,"title":"Scan","description":null,)"
           R"("originalFilename":"scan.pdf","mimeType":"application/pdf","bytes":)"
        + bytes + "}}";
}

std::string answer_or_die(const std::string& request)
{
    auto answer = commands::handle_request(*store().context, request);
    if (!answer || answer->find("\"ok\":true") == std::string::npos)
        fail("request failed: " + (answer ? answer->substr(0, 300) : std::string("no answer")));
    return std::move(*answer);
}

std::int64_t created_id(const std::string& answer)
{
    return nlohmann::json::parse(answer)["value"]["id"].get<std::int64_t>();
}

// Each round stores new content (the first value changes), so the file is written and flushed every time; the
// document is deleted again outside the measured time.
void create_document_5mib(benchmark::State& state)
{
    std::string request = create_request(byte_array_text(FIVE_MIB));
    const std::size_t first_value = request.find("\"bytes\":[") + 9;
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto digits = std::to_string(100 + round++ % 156);
        request.replace(first_value, 3, digits);
        state.ResumeTiming();
        auto answer = answer_or_die(request);
        state.PauseTiming();
        answer_or_die(
            R"({"cmd":"delete_document","args":{"personId":1,"id":)" + std::to_string(created_id(answer)) + "}}");
        state.ResumeTiming();
    }
}

// The document that get_document_bytes reads back, made once for every repetition: its id and where its file is.
struct ReadDocument {
    std::int64_t id;
    std::filesystem::path file;
};

const ReadDocument& read_document()
{
    static const ReadDocument document = [] {
        auto value = nlohmann::json::parse(answer_or_die(create_request(byte_array_text(FIVE_MIB))))["value"];
        return ReadDocument { value["id"].get<std::int64_t>(),
            store().folder / "documents" / value["stored_filename"].get<std::string>() };
    }();
    return document;
}

void get_document_bytes_5mib(benchmark::State& state)
{
    std::string request = R"({"id":2,"cmd":"get_document_bytes","args":{"personId":1,"id":)"
        + std::to_string(read_document().id) + "}}";
    std::size_t size = 0;
    for (auto _ : state) {
        auto answer = answer_or_die(request);
        size = answer.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["answer_bytes"] = static_cast<double>(size);
}

void list_documents_2000(benchmark::State& state)
{
    const std::string request = R"({"id":3,"cmd":"list_documents","args":{"personId":3}})";
    for (auto _ : state)
        benchmark::DoNotOptimize(answer_or_die(request));
}

// The floors: what each command cannot do without, done by the system and SQLite alone on the same folder and
// connection, with nothing parsed, checked, mapped or written as JSON.

void check_sqlite(sqlite3* handle, int result, const char* what)
{
    if (result != SQLITE_OK && result != SQLITE_ROW && result != SQLITE_DONE)
        fail(std::string(what) + " failed: " + sqlite3_errmsg(handle));
}

sqlite3_stmt* prepare_kept_or_fail(sqlite3* handle, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    check_sqlite(handle, sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), sql);
    return statement;
}

void step_to_end(sqlite3* handle, sqlite3_stmt* statement, const char* what)
{
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) { }
    check_sqlite(handle, result, what);
    sqlite3_reset(statement);
}

std::string hex_digest(std::span<const std::uint8_t> content)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        fail("SHA-256 failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0xf];
    }
    return text;
}

void check_system(bool done, const char* what)
{
    if (!done)
        fail(std::string(what) + " failed: " + std::strerror(errno));
}

void write_all(int descriptor, std::span<const std::uint8_t> content)
{
    while (!content.empty()) {
        ssize_t written = ::write(descriptor, content.data(), content.size());
        check_system(written > 0 || errno == EINTR, "writing the file");
        if (written > 0)
            content = content.subspan(static_cast<std::size_t>(written));
    }
}

// The file stored durably: a new file in the documents folder, written, flushed, renamed onto its name, and the
// folder flushed.
void store_durably(const std::filesystem::path& folder, const std::string& name, std::span<const std::uint8_t> content)
{
    auto temporary = folder / ".floor.tmp";
    int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    check_system(file >= 0, "creating the file");
    write_all(file, content);
    check_system(::fsync(file) == 0, "flushing the file");
    check_system(::close(file) == 0, "closing the file");
    check_system(::rename(temporary.c_str(), (folder / name).c_str()) == 0, "renaming the file");
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check_system(directory >= 0, "opening the folder");
    check_system(::fsync(directory) == 0, "flushing the folder");
    ::close(directory);
}

// The floor of create_document: the content, already in memory, hashed with SHA-256 and stored durably under
// its digest, then the document's row inserted in a durable transaction of its own. Each round stores new content,
// as the command's rounds do; the row and the file go again outside the measured time.
void create_document_floor(benchmark::State& state)
{
    std::vector<std::uint8_t> content = byte_values(FIVE_MIB);
    const auto folder = store().folder / "documents";
    std::filesystem::create_directories(folder);
    sqlite3* handle = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* remove = nullptr;
    {
        auto lock = store().state->lock();
        handle = lock->connection().handle();
        insert = prepare_kept_or_fail(handle,
            "INSERT INTO documents (person_id, transaction_id, title, description, original_filename, "
            "stored_filename, mime_type, sha256, size_bytes, doc_date) VALUES (1, NULL, 'Scan', NULL, 'scan.pdf', ?1, "
            "'application/pdf', ?2, ?3, NULL)");
        remove = prepare_kept_or_fail(handle, "DELETE FROM documents WHERE id = ?1");
    }
    unsigned round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        content[0] = static_cast<std::uint8_t>(100 + round++ % 156);
        state.ResumeTiming();
        std::string digest = hex_digest(content);
        std::string name = digest + ".pdf";
        store_durably(folder, name, content);
        std::int64_t id = 0;
        {
            auto lock = store().state->lock();
            check_sqlite(handle, sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "BEGIN");
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, digest.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(content.size()));
            step_to_end(handle, insert, "the document's insert");
            check_sqlite(handle, sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr), "COMMIT");
            id = sqlite3_last_insert_rowid(handle);
        }
        state.PauseTiming();
        {
            auto lock = store().state->lock();
            sqlite3_bind_int64(remove, 1, id);
            step_to_end(handle, remove, "the document's removal");
        }
        std::filesystem::remove(folder / name);
        state.ResumeTiming();
    }
    auto lock = store().state->lock();
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
}

// The floor of get_document_bytes: the stored file read whole into memory.
void get_document_bytes_floor(benchmark::State& state)
{
    const auto& path = read_document().file;
    for (auto _ : state) {
        int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        check_system(file >= 0, "opening the file");
        struct stat status;
        check_system(::fstat(file, &status) == 0, "reading the file's size");
        std::vector<std::uint8_t> content(static_cast<std::size_t>(status.st_size));
        std::size_t total = 0;
        while (total < content.size()) {
            ssize_t got = ::read(file, content.data() + total, content.size() - total);
            check_system(got > 0 || errno == EINTR, "reading the file");
            if (got > 0)
                total += static_cast<std::size_t>(got);
        }
        ::close(file);
        benchmark::DoNotOptimize(content.data());
    }
}

// Every column of the current row fetched as its stored type; answers a sum of what was fetched, so that none of
// it can be left out.
std::int64_t fetch_columns(sqlite3_stmt* statement)
{
    std::int64_t sum = 0;
    for (int column = 0, columns = sqlite3_column_count(statement); column < columns; ++column) {
        int type = sqlite3_column_type(statement, column);
        if (type == SQLITE_INTEGER)
            sum += sqlite3_column_int64(statement, column);
        else if (type == SQLITE_TEXT)
            sum += sqlite3_column_bytes(statement, column) + *sqlite3_column_text(statement, column);
    }
    return sum;
}

// The floor of list_documents: the profile's rows in the list's order, every stored column fetched as its stored
// type, through one statement prepared once.
void list_documents_floor(benchmark::State& state)
{
    auto lock = store().state->lock();
    sqlite3* handle = lock->connection().handle();
    sqlite3_stmt* select = prepare_kept_or_fail(
        handle, "SELECT * FROM documents WHERE person_id = ?1 ORDER BY created_at DESC, id DESC");
    sqlite3_bind_int64(select, 1, 3);
    std::int64_t rows = 0;
    for (auto _ : state) {
        std::int64_t checksum = 0;
        int result;
        for (rows = 0; (result = sqlite3_step(select)) == SQLITE_ROW; ++rows)
            checksum += fetch_columns(select);
        check_sqlite(handle, result, "the list's rows");
        sqlite3_reset(select);
        benchmark::DoNotOptimize(checksum);
    }
    sqlite3_finalize(select);
    state.counters["rows"] = static_cast<double>(rows);
}

// Which median a figure is judged on. A write waits for its flushes, which its processor time does not see; a
// read does all of its work on the benchmark's thread, whose processor time other work on the machine hardly
// changes, while a read and its floor measured at different moments share the wall clock differently.
enum class Clock { Wall, Processor };

// A figure against its floor in the same run, and against its absolute target on a quiet machine.
struct FloorTarget {
    const char* label;
    const char* measured;
    const char* floor;
    const char* floor_is;
    double ratio;
    Clock clock;
    // The absolute target on a quiet machine.
    double limit_ms;
};

// The ratios for reading: 1.3 for the write, 2 for the reads. Most of what these commands do is this program's own
// work, not the library's or the system's: the JSON of a byte array is close to four bytes of text for every byte,
// which no floor of file and database work pays. So the verdict is the absolute target, set for a quiet machine;
// the ratio is printed beside it, and so is the figure's ratio times the floor measured in this run, so that a target
// set below what the floor allows shows as such.
const FloorTarget FLOOR_TARGETS[] = {
    { "create_document (5 MiB)", "create_document/5MiB", "floor/create_document/5MiB",
        "SHA-256, durable file + folder flush, the row's insert", 1.3, Clock::Wall, 120 },
    { "get_document_bytes (5 MiB)", "get_document_bytes/5MiB", "floor/get_document_bytes/5MiB",
        "the stored file read whole", 2.0, Clock::Processor, 60 },
    { "list_documents (2,000 documents)", "list_documents/2000", "floor/list_documents/2000",
        "SQLite reading the 2,000 rows, every column", 2.0, Clock::Processor, 5 },
};

void summarise(const bench::TargetReporter& reporter)
{
    std::printf("\n%-34s %11s %11s %7s %7s  %-7s %s\n", "figure / its floor (median)", "figure", "floor", "ratio",
        "aim", "vs aim", "(the other clock: figure / floor, ratio)");
    for (const FloorTarget& target : FLOOR_TARGETS) {
        auto wall = reporter.median_ms(target.measured);
        auto floor_wall = reporter.median_ms(target.floor);
        auto cpu = reporter.cpu_median_ms(target.measured);
        auto floor_cpu = reporter.cpu_median_ms(target.floor);
        if (!wall || !floor_wall || !cpu || !floor_cpu || *floor_wall <= 0 || *floor_cpu <= 0)
            continue;
        bool by_wall = target.clock == Clock::Wall;
        double figure = by_wall ? *wall : *cpu;
        double floor = by_wall ? *floor_wall : *floor_cpu;
        double other = by_wall ? *cpu : *wall;
        double other_floor = by_wall ? *floor_cpu : *floor_wall;
        double ratio = figure / floor;
        std::printf("%-34s %8.3f ms %8.3f ms %6.2fx %6.1fx  %-7s (%s: %.3f / %.3f ms, %.2fx)\n", target.label, figure,
            floor, ratio, target.ratio, ratio <= target.ratio ? "within" : "above",
            by_wall ? "processor" : "wall clock", other, other_floor, other / other_floor);
        std::printf("  %-32s %s %s; its floor: %s\n", "", by_wall ? "wall-clock time," : "processor time,",
            by_wall ? "the flushes included" : "the machine's load left out", target.floor_is);
        // The absolute target is on the wall clock, as a person waits for the answer.
        double allowed = target.ratio * *floor_wall;
        std::printf("  %-32s %8.3f ms (wall clock) against %.1f ms on a quiet machine: %-7s (%.1fx this run's floor: "
                    "%.1f ms%s)\n",
            "", *wall, target.limit_ms, *wall <= target.limit_ms ? "met" : "MISSED", target.ratio, allowed,
            allowed > target.limit_ms ? ", above the target: the target sits below what the floor allows" : "");
    }
}

struct HostRun {
    long peak_kib;
    std::size_t output_bytes;
    bool created;
};

// Runs the test host on its own data folder with the request lines on its standard input and answers its peak
// resident memory as the kernel accounts it for the finished child.
HostRun run_host(const std::vector<std::string>& lines)
{
    auto data_dir = store().folder / ("host-" + std::to_string(std::rand()));
    std::filesystem::create_directories(data_dir);
    int to_host[2];
    int from_host[2];
    if (pipe(to_host) != 0 || pipe(from_host) != 0)
        fail("cannot create pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_host[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_host[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_host[1]);
    posix_spawn_file_actions_addclose(&actions, from_host[0]);
    std::string host = TARNOVELLE_HOST_PATH;
    std::string data_flag = "--data-dir";
    std::string data_value = data_dir.string();
    char* argv[] = { host.data(), data_flag.data(), data_value.data(), nullptr };
    pid_t pid;
    if (posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ) != 0)
        fail("cannot start " + host);
    posix_spawn_file_actions_destroy(&actions);
    close(to_host[0]);
    close(from_host[1]);

    for (const auto& line : lines) {
        std::string_view rest = line;
        while (!rest.empty()) {
            ssize_t written = write(to_host[1], rest.data(), rest.size());
            if (written <= 0)
                fail("cannot write to the host");
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        if (write(to_host[1], "\n", 1) != 1)
            fail("cannot write to the host");
    }
    close(to_host[1]);

    HostRun run { 0, 0, false };
    std::string head;
    char buffer[1 << 16];
    for (ssize_t got; (got = read(from_host[0], buffer, sizeof buffer)) > 0;) {
        if (head.size() < 4096)
            head.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(got, 4096)));
        run.output_bytes += static_cast<std::size_t>(got);
    }
    close(from_host[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.peak_kib = usage.ru_maxrss;
    run.created = head.find(R"("id":1,"ok":true)") != std::string::npos;
    return run;
}

void report_host_memory()
{
    std::fprintf(stderr, "Measuring the test host with a 50 MiB document...\n");
    std::string create = create_request(byte_array_text(FIFTY_MIB));
    auto created = run_host({ create });
    auto read_back = run_host({ create, R"({"id":2,"cmd":"get_document_bytes","args":{"personId":1,"id":1}})" });
    auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
    std::printf("\n%-48s %9s %10s  %s\n", "test host, 50 MiB document (request of MiB)", "peak", "target", "verdict");
    std::printf("%-48s %6.0f MiB %6d MiB  %s\n",
        ("create_document (" + std::to_string(create.size() >> 20) + " MiB request)").c_str(), mib(created.peak_kib),
        1024, created.created && mib(created.peak_kib) < 1024 ? "met" : "MISSED");
    std::printf("%-48s %6.0f MiB %10s  %s\n",
        ("then get_document_bytes (" + std::to_string(read_back.output_bytes >> 20) + " MiB out)").c_str(),
        mib(read_back.peak_kib), "-", read_back.created ? "answered" : "FAILED");
}

}

int main(int argc, char** argv)
{
    process_memory::keep_freed_memory_for_reuse();
    bench::initialize(argc, argv, 7, bench::Order::Interleaved);
    store();
    read_document();
    benchmark::RegisterBenchmark("create_document/5MiB", create_document_5mib)->Iterations(10);
    benchmark::RegisterBenchmark("floor/create_document/5MiB", create_document_floor)->Iterations(10);
    benchmark::RegisterBenchmark("get_document_bytes/5MiB", get_document_bytes_5mib)->Iterations(10);
    benchmark::RegisterBenchmark("floor/get_document_bytes/5MiB", get_document_bytes_floor)->Iterations(10);
    benchmark::RegisterBenchmark("list_documents/2000", list_documents_2000);
    benchmark::RegisterBenchmark("floor/list_documents/2000", list_documents_floor);

    // Each figure and its floor take turns with the others in a random order, so that a changing load on the
    // machine falls on both alike.
    static const std::map<std::string, bench::Target> no_targets;
    bench::TargetReporter reporter(no_targets);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report_host_memory();
    summarise(reporter);
    benchmark::Shutdown();
    return 0;
}
