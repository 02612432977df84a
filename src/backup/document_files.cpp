/*
 * Gathers the stored file names in the documents tables of the snapshots that list_backups finds
 * in a folder. Each snapshot is read through a read-only connection of its own and adds to one
 * shared set, so a name held by several snapshots appears once. The first error ends the walk, and
 * the names gathered until then are dropped.
 */
#include "backup/document_files.hpp"

#include "backup/snapshots.hpp"
#include "db/connection.hpp"

namespace backup {

namespace {

Result<void> add_document_files(const std::filesystem::path& snapshot, std::set<std::string>& names)
{
    // An absolute path starts with "/", so the library never reads it as a "file:" address with options.
    std::error_code error;
    auto absolute = std::filesystem::absolute(snapshot, error);
    if (error)
        return std::unexpected(AppError::database(error.message()));
    auto connection = db::Connection::open(absolute, db::OpenMode::ReadOnlyUntrusted);
    if (!connection)
        return std::unexpected(AppError::database(connection.error()));
    bool has_documents = TRY(db::query_value<bool>(
        *connection, "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'documents')"));
    // A snapshot without the table adds nothing; the query below would fail on it.
    if (!has_documents)
        return {};
    return db::query_each(
        *connection, "SELECT DISTINCT stored_filename FROM documents",
        [](db::Row& row) { return row.get<std::string>(0); },
        [&](const std::string& name) -> Result<void> {
            names.insert(name);
            return {};
        });
}

}

Result<std::set<std::string>> document_files_in_snapshots(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& snapshot : TRY(list_backups(folder)))
        TRY(add_document_files(snapshot.path, names));
    return names;
}

}
