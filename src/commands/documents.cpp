#include "commands/documents.hpp"

#include <nlohmann/json.hpp>

#include "backup/document_files.hpp"
#include "commands/backups.hpp"
#include "commands/change.hpp"
#include "core/utf8_text.hpp"
#include "files/atomic_file.hpp"
#include "files/file_access.hpp"
#include "services/document_service.hpp"

namespace commands {

namespace documents {

Result<std::filesystem::path> documents_dir(AppHandle& app)
{
    // Start-up resolves and creates the data folder before any command runs, so a running application does not
    // meet this; a shell that cannot name the folder gets a clear refusal rather than a folder somewhere else.
    auto data_dir = app.app_data_dir();
    if (!data_dir)
        return std::unexpected(AppError::validation("Failed to resolve app data directory"));
    return *data_dir / "documents";
}

}

Result<Document> create_document(DbState& db, AppHandle& app, NewDocumentArgs args)
{
    auto folder = TRY(documents::documents_dir(app));
    const DocumentUpload& upload = args;
    return change_and_tell(db, app, "documents:changed", [&](db::Connection& connection) {
        return document_service::create_document(connection, folder, args.person_id, upload, args.bytes.bytes);
    });
}

Result<Document> create_document_from_path(
    DbState& db, AppHandle& app, DroppedPaths& dropped, DocumentFromPathArgs args)
{
    TRY(files::path_argument(args.path));
    // The guard's lock is taken and released inside consume, before the database lock.
    auto admitted = TRY(dropped.consume(args.path));
    auto folder = TRY(documents::documents_dir(app));
    return change_and_tell(db, app, "documents:changed", [&](db::Connection& connection) {
        return document_service::create_document_from_path(
            connection, folder, args.person_id, args.transaction_id, admitted, args.path);
    });
}

Result<DocumentWithTags> update_document(DbState& db, AppHandle& app, DocumentChange change)
{
    auto lock = TRY(db.lock());
    auto updated = TRY(document_service::update_document(lock.connection(), std::move(change)));
    // The document's tags are part of the change, so both lists are reloaded.
    app.emit("documents:changed", nlohmann::json(nullptr));
    app.emit("tags:changed", nlohmann::json(nullptr));
    return updated;
}

Result<void> delete_document(DbState& db, AppHandle& app, PersonItemArgs args)
{
    auto folder = TRY(documents::documents_dir(app));
    auto backups = TRY(backups_dir(app));
    // A snapshot that cannot be read may name the file too: it stays then.
    auto named_by_snapshot = [&](std::string_view stored_filename) {
        auto kept = backup::document_files_in_snapshots(backups);
        return !kept || kept->contains(std::string(stored_filename));
    };
    return change_and_tell(db, app, "documents:changed", [&](db::Connection& connection) {
        return document_service::delete_document(connection, folder, args.person_id, args.id, named_by_snapshot);
    });
}

Result<ContentBytes> get_document_bytes(DbState& db, AppHandle& app, PersonItemArgs args)
{
    auto folder = TRY(documents::documents_dir(app));
    auto lock = TRY(db.lock());
    auto content = TRY(document_service::get_document_bytes(lock.connection(), folder, args.person_id, args.id));
    return ContentBytes { std::move(content) };
}

Result<std::optional<std::string>> save_document_copy(DbState& db, AppHandle& app, PersonItemArgs args)
{
    auto folder = TRY(documents::documents_dir(app));
    auto copy = TRY([&]() -> Result<document_service::DocumentCopy> {
        auto lock = TRY(db.lock());
        return document_service::read_document_for_copy(lock.connection(), folder, args.person_id, args.id);
    }());
    // The dialog is modal and may stay open for long; the database lock is released before it opens.
    auto chosen = app.save_file(copy.original_filename, {});
    if (!chosen)
        return std::nullopt;
    TRY(files::write_file_atomically(*chosen, copy.content));
    return text::path_text(*chosen);
}

}
