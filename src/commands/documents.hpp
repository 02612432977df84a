#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/content_bytes.hpp"
#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"
#include "repositories/document_repo.hpp"

// The document commands. Each resolves the documents folder where it needs one, then holds the database lock for
// the whole store operation (events included), except that a saved copy releases it before the dialog opens.
namespace commands {

namespace documents {

// The application data folder joined with "documents"; it is created by the first document, not here.
[[nodiscard]] Result<std::filesystem::path> documents_dir(AppHandle& app);

}

[[nodiscard]] Result<std::vector<Document>> list_documents(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<std::vector<Document>> list_transaction_documents(
    DbState& db, std::int64_t person_id, std::int64_t transaction_id);
[[nodiscard]] Result<Document> create_document(DbState& db, AppHandle& app, std::int64_t person_id,
    std::optional<std::int64_t> transaction_id, std::string title, std::optional<std::string> description,
    std::optional<std::string> doc_date, std::string original_filename, std::string mime_type, ContentBytes bytes);
// Admits the path with the drop guard before anything else, so a path is used up even when the import then fails.
[[nodiscard]] Result<Document> create_document_from_path(DbState& db, AppHandle& app, DroppedPaths& dropped,
    std::int64_t person_id, std::optional<std::int64_t> transaction_id, std::string path);
[[nodiscard]] Result<DocumentWithTags> update_document(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t id, std::string title, std::optional<std::string> description, std::optional<std::string> doc_date,
    std::vector<std::int64_t> tag_ids);
[[nodiscard]] Result<void> delete_document(DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t id);
[[nodiscard]] Result<TagsById> document_tags_map(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<ContentBytes> get_document_bytes(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t id);
// The chosen path as text (parts that are not UTF-8 replaced by U+FFFD), or none when the dialog was cancelled.
[[nodiscard]] Result<std::optional<std::string>> save_document_copy(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t id);

}
