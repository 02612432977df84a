#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/quiet_app.hpp"
#include "db/connection.hpp"
#include "ledger_generator.hpp"

namespace bench {

// Says what went wrong on standard error and ends the benchmark: a benchmark cannot go on without its data.
[[noreturn]] void fail(const std::string& what);

// A generated household ledger in a folder of the benchmark's own, held as the application holds its database: one
// managed state with a command context over it. The folder goes with it.
struct OpenLedger : QuietSession {
    std::filesystem::path folder;

    ~OpenLedger();
};

// How a benchmark wants its ledger made.
struct LedgerSetup {
    // The folder made for the benchmark and removed at its end.
    std::filesystem::path folder;
    // The folder within it that holds the database file; the benchmark's folder itself when this is empty.
    std::filesystem::path data_folder {};
    LedgerShape shape {};
    // Printed on standard error before the ledger is generated; nothing is printed when it is empty.
    std::string_view announcement {};
    // What the benchmark adds to the generated database before the managed state takes it over.
    std::function<void(db::Connection&)> prepare {};
};

// A folder of this name and the benchmark's process id in the temporary folder, so that two runs never share one.
std::filesystem::path temporary_folder(std::string_view name);

// Makes the folder, creates and seeds the database, generates the ledger into it and opens it on `ledger` with the
// application handle given; ends the benchmark with a message when any of it fails.
void open_ledger(OpenLedger& ledger, const LedgerSetup& setup, std::unique_ptr<QuietApp> app);

}
