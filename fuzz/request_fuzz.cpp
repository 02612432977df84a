// The request reader with every command behind it, on a real database file in a temporary folder. Dialogs are
// cancelled and events dropped, so nothing leaves that folder.

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commands/quiet_app.hpp"
#include "commands/request.hpp"
#include "db/database.hpp"

namespace {

struct Host : QuietSession {
    std::filesystem::path folder;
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
        made->start(std::move(*connection), std::make_unique<QuietApp>(made->folder));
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
