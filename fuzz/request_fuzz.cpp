// The request reader with every command behind it, on a real database file in a temporary folder. Dialogs are
// cancelled and events dropped, so nothing leaves that folder.

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commands/request.hpp"
#include "db/database.hpp"

namespace {

class QuietApp final : public AppHandle {
public:
    explicit QuietApp(std::filesystem::path folder)
        : m_folder(std::move(folder))
    {
    }
    void emit(std::string_view, const nlohmann::json&) override { }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return m_folder; }
    std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(std::string_view, const std::vector<FileFilter>&) override
    {
        return std::nullopt;
    }
    void restart() override { }

private:
    std::filesystem::path m_folder;
};

struct Host {
    std::filesystem::path folder;
    std::unique_ptr<DbState> db;
    std::unique_ptr<QuietApp> app;
    DroppedPaths dropped;
    std::unique_ptr<commands::CommandContext> context;
};

Host& host()
{
    static Host* instance = [] {
        auto* made = new Host;
        made->folder = std::filesystem::temp_directory_path() / ("tarnovelle-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(made->folder);
        auto connection = db::open(made->folder / "corvanest.db");
        if (!connection || !db::seed_defaults(*connection)) {
            std::fprintf(stderr, "could not open the fuzzing database\n");
            std::abort();
        }
        made->db = std::make_unique<DbState>(std::move(*connection));
        made->app = std::make_unique<QuietApp>(made->folder);
        made->context = std::make_unique<commands::CommandContext>(*made->db, *made->app, made->dropped);
        return made;
    }();
    return *instance;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto answer = commands::handle_request(*host().context, text);
    // Every request that is not a drop line gets one answer, and that answer is JSON.
    if (!answer || !nlohmann::json::accept(*answer))
        std::abort();
    return 0;
}
