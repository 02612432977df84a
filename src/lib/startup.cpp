#include "lib/startup.hpp"

#include <cstdlib>
#include <system_error>

#include "db/database.hpp"

namespace startup {

namespace {

constexpr const char* APP_IDENTIFIER = "com.brauk.pelorquine";

}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir()
{
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home)
        return std::filesystem::path(data_home) / APP_IDENTIFIER;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set"));
    return std::filesystem::path(home) / ".local" / "share" / APP_IDENTIFIER;
}

std::expected<ManagedState, Failure> setup_app(const std::optional<std::filesystem::path>& data_dir_override)
{
    std::filesystem::path data_dir;
    if (data_dir_override) {
        data_dir = *data_dir_override;
    } else {
        auto resolved = resolve_app_data_dir();
        if (!resolved)
            return std::unexpected(Failure { "The app data folder could not be resolved", resolved.error(), {} });
        data_dir = *resolved;
    }

    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error)
        return std::unexpected(Failure { "The app data folder could not be created", error.message(), data_dir });

    auto connection = db::open(data_dir / "corvanest.db");
    if (!connection)
        return std::unexpected(Failure { "The database could not be opened", connection.error(), data_dir });
    if (auto seeded = db::seed_defaults(*connection); !seeded)
        return std::unexpected(Failure { "The database could not be initialized", seeded.error(), data_dir });

    return ManagedState { .data_dir = data_dir,
        .db = std::make_unique<DbState>(std::move(*connection)),
        .dropped = std::make_unique<DroppedPaths>() };
}

}
