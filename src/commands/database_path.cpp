/*
 * Joins the database file name to the app's data folder, or passes on why that folder lookup
 * failed.
 */
#include "commands/database_path.hpp"

#include "core/utf8_text.hpp"

namespace commands {

std::expected<std::string, std::string> get_db_path(AppHandle& app)
{
    auto data_dir = app.app_data_dir();
    if (!data_dir)
        return std::unexpected("Failed to resolve data dir: " + data_dir.error());
    return text::path_text(*data_dir / "corvanest.db");
}

}
