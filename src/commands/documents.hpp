#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "commands/content_bytes.hpp"
#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"
#include "repositories/document_repo.hpp"
#include "services/document_service.hpp"

// The document commands. Each resolves the documents folder where it needs one, then holds the database lock for
// the whole store operation (events included), except that a saved copy releases it before the dialog opens.
namespace commands {

namespace documents {

// The application data folder joined with "documents"; it is created by the first document, not here.
[[nodiscard]] Result<std::filesystem::path> documents_dir(AppHandle& app);

}

// A document sent whole by the page: its profile, what the store keeps about it, and its content.
struct NewDocumentArgs : DocumentUpload {
    std::int64_t person_id;
    ContentBytes bytes;
};

struct DocumentFromPathArgs {
    std::int64_t person_id;
    std::optional<std::int64_t> transaction_id;
    std::string path;
};

[[nodiscard]] Result<Document> create_document(DbState& db, AppHandle& app, NewDocumentArgs args);
// Admits the path with the drop guard before anything else, so a path is used up even when the import then fails.
[[nodiscard]] Result<Document> create_document_from_path(
    DbState& db, AppHandle& app, DroppedPaths& dropped, DocumentFromPathArgs args);
[[nodiscard]] Result<DocumentWithTags> update_document(DbState& db, AppHandle& app, DocumentChange change);
[[nodiscard]] Result<void> delete_document(DbState& db, AppHandle& app, PersonItemArgs args);
[[nodiscard]] Result<ContentBytes> get_document_bytes(DbState& db, AppHandle& app, PersonItemArgs args);
// The chosen path as text (parts that are not UTF-8 replaced by U+FFFD), or none when the dialog was cancelled.
[[nodiscard]] Result<std::optional<std::string>> save_document_copy(DbState& db, AppHandle& app, PersonItemArgs args);

}

template <> struct record::Description<commands::NewDocumentArgs> {
    using R = commands::NewDocumentArgs;
    static constexpr std::string_view name = "NewDocumentArgs";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("personId", &R::person_id)),
        Description<DocumentUpload>::fields, std::make_tuple(required("bytes", &R::bytes)));
};

template <> struct record::Description<commands::DocumentFromPathArgs> {
    using R = commands::DocumentFromPathArgs;
    static constexpr std::string_view name = "DocumentFromPathArgs";
    static constexpr auto fields = std::make_tuple(
        required("personId", &R::person_id), optional("transactionId", &R::transaction_id), required("path", &R::path));
};
