#pragma once

#include <expected>
#include <string>

#include "commands/app_handle.hpp"

namespace commands {

// Where the database file lies: the application data folder joined with "corvanest.db", as start-up opens it,
// whether or not the file exists. A failed folder lookup is answered as the plain text
// "Failed to resolve data dir: {reason}", not as an error object.
[[nodiscard]] std::expected<std::string, std::string> get_db_path(AppHandle& app);

}
