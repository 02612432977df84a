/*
 * Builds a throwaway ledger database for a benchmark. One connection is opened, seeded, filled and
 * optionally prepared, then moved into the ledger's start. Any failed step ends the process.
 */
#include "bench_ledger.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

#include "db/database.hpp"

namespace bench {

void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    // Exiting here skips the destructors of locals, so an open ledger's folder stays on disk.
    std::exit(1);
}

std::filesystem::path temporary_folder(std::string_view name)
{
    // The process id keeps simultaneous runs apart; nothing is created yet.
    return std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
}

OpenLedger::~OpenLedger()
{
    // Context and state go before the folder, since state holds the live database connection.
    context.reset();
    state.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void open_ledger(OpenLedger& ledger, const LedgerSetup& setup, std::unique_ptr<QuietApp> app)
{
    ledger.folder = setup.folder;
    // With root and root/data given, the database lies in root/data, but the destructor removes
    // all of root.
    auto data_folder = setup.data_folder.empty() ? setup.folder : setup.data_folder;
    std::filesystem::create_directories(data_folder);
    auto connection = db::open(data_folder / "corvanest.db");
    if (!connection || !db::seed_defaults(*connection))
        fail("cannot create the benchmark database");
    if (!setup.announcement.empty())
        std::fprintf(stderr, "%.*s\n", static_cast<int>(setup.announcement.size()), setup.announcement.data());
    if (auto generated = generate_ledger(*connection, setup.shape); !generated)
        fail("generation failed: " + generated.error().display_text());
    if (setup.prepare)
        setup.prepare(*connection);
    ledger.start(std::move(*connection), std::move(app));
}

}
