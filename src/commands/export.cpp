#include "commands/export.hpp"

#include <span>

#include "core/utf8_text.hpp"
#include "db/atomic_file.hpp"
#include "services/export_service.hpp"

namespace commands {

namespace {

template <class Build>
Result<std::optional<std::string>> export_to_file(
    DbState& db, AppHandle& app, const std::string& default_name, const FileFilter& filter, Build&& build)
{
    auto path = app.save_file(default_name, { filter });
    if (!path)
        return std::nullopt;
    std::string content;
    {
        auto lock = TRY(db.lock());
        content = TRY(build(lock.connection()));
    }
    TRY(db::write_file_atomically(
        *path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
    return path_text(*path);
}

}

Result<std::optional<std::string>> export_transactions_csv_to_file(
    DbState& db, AppHandle& app, TransactionExportArgs args)
{
    return export_to_file(db, app, export_service::default_file_name("transactions", "csv", args.year, args.month),
        FileFilter { "CSV", { "csv" } }, [&](db::Connection& connection) {
            return export_service::transactions_csv(connection, args.person_id, args.year, args.month);
        });
}

Result<std::optional<std::string>> export_transactions_json_to_file(
    DbState& db, AppHandle& app, TransactionExportArgs args)
{
    return export_to_file(db, app, export_service::default_file_name("transactions", "json", args.year, args.month),
        FileFilter { "JSON", { "json" } }, [&](db::Connection& connection) {
            return export_service::transactions_json(connection, args.person_id, args.year, args.month);
        });
}

Result<std::optional<std::string>> export_budgets_json_to_file(DbState& db, AppHandle& app, PersonYearMonthArgs args)
{
    return export_to_file(db, app, export_service::default_file_name("budgets", "json", args.year, args.month),
        FileFilter { "JSON", { "json" } }, [&](db::Connection& connection) {
            return export_service::budgets_json(connection, args.person_id, args.year, args.month);
        });
}

}
