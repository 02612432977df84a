#include "commands/export.hpp"

#include <string_view>

#include "core/utf8_text.hpp"
#include "files/atomic_file.hpp"
#include "services/export_service.hpp"

namespace commands {

namespace {

// Saves what `write` hands its sink into the file the person chose, durably and atomically: the file is written as
// the rows are read, under the database's lock, and moved onto its name once the lock is released. An export that
// fails leaves the chosen file as it was.
template <class Write>
Result<std::optional<std::string>> export_to_file(
    DbState& db, AppHandle& app, const std::string& default_name, const FileFilter& filter, Write&& write)
{
    auto path = app.save_file(default_name, { filter });
    if (!path)
        return std::nullopt;
    files::AtomicSave save(*path);
    {
        auto lock = TRY(db.lock());
        TRY(write(lock.connection(), [&](std::string_view piece) { return save.write(piece); }));
    }
    TRY(save.commit());
    return text::path_text(*path);
}

}

Result<std::optional<std::string>> export_transactions_csv_to_file(
    DbState& db, AppHandle& app, TransactionExportArgs args)
{
    return export_to_file(db, app, export_service::default_file_name("transactions", "csv", args.year, args.month),
        FileFilter { "CSV", { "csv" } }, [&](db::Connection& connection, const export_service::ExportSink& sink) {
            return export_service::write_transactions_csv(connection, args.person_id, args.year, args.month, sink);
        });
}

Result<std::optional<std::string>> export_transactions_json_to_file(
    DbState& db, AppHandle& app, TransactionExportArgs args)
{
    return export_to_file(db, app, export_service::default_file_name("transactions", "json", args.year, args.month),
        FileFilter { "JSON", { "json" } }, [&](db::Connection& connection, const export_service::ExportSink& sink) {
            return export_service::write_transactions_json(connection, args.person_id, args.year, args.month, sink);
        });
}

Result<std::optional<std::string>> export_budgets_json_to_file(DbState& db, AppHandle& app, PersonYearMonthArgs args)
{
    return export_to_file(db, app, export_service::default_file_name("budgets", "json", args.year, args.month),
        FileFilter { "JSON", { "json" } },
        [&](db::Connection& connection, const export_service::ExportSink& sink) -> Result<void> {
            return sink(TRY(export_service::budgets_json(connection, args.person_id, args.year, args.month)));
        });
}

}
