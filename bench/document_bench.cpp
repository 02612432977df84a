// Documents through the real request entry point, JSON text in and JSON text out: a 5 MiB document created and
// read back, and the list of a profile with 2,000 documents. Then the test host's peak memory while it accepts a
// 50 MiB document (and while it answers it back). Prints each figure against its target at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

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

// The `bytes` array of random content; its first eight values are always three digits long, so that a request
// can be given new content in place.
std::string byte_array_text(std::size_t size)
{
    std::mt19937 random(42);
    std::string text;
    text.reserve(size * 4 + 2);
    text += '[';
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            text += ',';
        text += std::to_string(i < 8 ? 100 + random() % 156 : random() % 256);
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

void get_document_bytes_5mib(benchmark::State& state)
{
    auto id = created_id(answer_or_die(create_request(byte_array_text(FIVE_MIB))));
    std::string request
        = R"({"id":2,"cmd":"get_document_bytes","args":{"personId":1,"id":)" + std::to_string(id) + "}}";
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

const std::map<std::string, bench::Target> TARGETS = {
    { "create_document/5MiB", { "create_document (5 MiB)", 120 } },
    { "get_document_bytes/5MiB", { "get_document_bytes (5 MiB)", 60 } },
    { "list_documents/2000", { "list_documents (2,000 documents)", 5 } },
};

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
    keep_freed_memory_for_reuse();
    bench::initialize(argc, argv, 5);
    store();
    benchmark::RegisterBenchmark("create_document/5MiB", create_document_5mib)->Iterations(10);
    benchmark::RegisterBenchmark("get_document_bytes/5MiB", get_document_bytes_5mib)->Iterations(10);
    benchmark::RegisterBenchmark("list_documents/2000", list_documents_2000);

    bench::TargetReporter reporter(TARGETS);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report_host_memory();
    reporter.summarise();
    benchmark::Shutdown();
    return 0;
}
