#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"

// The application's start-up, below the shell: the data folder, the database and the managed state that every
// command receives. The desktop window and the test host both start through here.
namespace startup {

// A step that stops start-up: its summary ("The database could not be opened", ...), the failed operation's
// error text, and the data folder once it is known. The caller reports it and ends the process.
struct Failure {
    std::string summary;
    std::string error;
    std::optional<std::filesystem::path> data_dir;
};

// What start-up hands to the shell: the folder, the one connection behind its mutex, the empty drop guard.
struct ManagedState {
    std::filesystem::path data_dir;
    std::unique_ptr<DbState> db;
    std::unique_ptr<DroppedPaths> dropped;
};

// The per-user data folder: $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_app_data_dir();

// Runs start-up in the given data folder (none: the per-user one). Warnings go to standard error.
[[nodiscard]] std::expected<ManagedState, Failure> setup_app(const std::optional<std::filesystem::path>& data_dir);

}
