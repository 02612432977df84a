#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/wrapper.hpp"
#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"

// The application handle of programs that run commands without a window (the benchmarks, the ledger generator, the
// fuzzer) and the base of test handles that change one answer of it. Nothing listens to events, every dialog is
// cancelled and a restart does nothing, because such a program keeps running where the application would start again.
// The data folder is the one it was given, or the reason why it has none.
class QuietApp : public AppHandle {
public:
    explicit QuietApp(std::expected<std::filesystem::path, std::string> data_dir)
        : m_data_dir(std::move(data_dir))
    {
    }

    void emit(EventName, const nlohmann::json&) override { }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return m_data_dir; }
    std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(std::string_view, const std::vector<FileFilter>&) override
    {
        return std::nullopt;
    }
    void restart() override { }

private:
    std::expected<std::filesystem::path, std::string> m_data_dir;
};

// What such a program holds to run commands: the managed state of its database, its quiet handle, the dropped
// paths (no window drops any: only what the program itself puts there) and the command context over the three.
struct QuietSession {
    std::unique_ptr<DbState> state;
    std::unique_ptr<QuietApp> app;
    DroppedPaths dropped;
    std::unique_ptr<commands::CommandContext> context;

    // Takes over the open database and the handle; commands run on `context` from then on.
    void start(db::Connection connection, std::unique_ptr<QuietApp> handle)
    {
        state = std::make_unique<DbState>(std::move(connection));
        app = std::move(handle);
        context = std::make_unique<commands::CommandContext>(commands::CommandContext { *state, *app, dropped });
    }
};
