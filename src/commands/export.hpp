#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"

// The export commands: the save dialog first (without the database lock), then the content read under the lock,
// then the file written atomically. Each answers the written path, or none when the dialog was cancelled.
namespace commands {

struct TransactionExportArgs {
    std::int64_t person_id;
    std::optional<std::int32_t> year;
    std::optional<std::int32_t> month;
};

[[nodiscard]] Result<std::optional<std::string>> export_transactions_csv_to_file(
    DbState& db, AppHandle& app, TransactionExportArgs args);
[[nodiscard]] Result<std::optional<std::string>> export_transactions_json_to_file(
    DbState& db, AppHandle& app, TransactionExportArgs args);
[[nodiscard]] Result<std::optional<std::string>> export_budgets_json_to_file(
    DbState& db, AppHandle& app, PersonYearMonthArgs args);

}

template <> struct record::Description<commands::TransactionExportArgs> {
    using R = commands::TransactionExportArgs;
    static constexpr std::string_view name = "TransactionExportArgs";
    static constexpr auto fields = std::make_tuple(
        required("personId", &R::person_id), optional("year", &R::year), optional("month", &R::month));
};
