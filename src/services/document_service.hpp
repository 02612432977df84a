#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "repositories/document_repo.hpp"

// The rules of the document store. Every operation names the calling profile and proves first that the document
// (or the transaction) it touches belongs to it. The writes run their database part in one transaction with its
// audit row; the caller holds the connection's lock for the whole operation and tells the page afterwards.
namespace document_service {

// 50 MiB: the whole content is held in memory on both sides of a call.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 50 * 1024 * 1024;

// What the page tells about a new document besides its content. Everything is stored as given, except that the
// file name and the title are trimmed (a blank title becomes the file name).
struct DocumentUpload {
    std::optional<std::int64_t> transaction_id;
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> doc_date;
    std::string original_filename;
    std::string mime_type;
};

// The editable part of a document. `tag_ids` is its complete tag list afterwards: an empty list removes all.
struct DocumentEdit {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> doc_date;
    std::vector<std::int64_t> tag_ids;
};

// What a saved copy needs: the name the document came with, offered as the copy's name, and the content.
struct DocumentCopy {
    std::string original_filename;
    std::vector<std::uint8_t> content;
};

// The profile's document, or not found "Document {} not found", or validation "Document belongs to another profile".
[[nodiscard]] Result<Document> load_owned_document(db::Connection& connection, std::int64_t person_id, std::int64_t id);
// Not found "Transaction {} not found", or validation "Transaction belongs to another profile".
[[nodiscard]] Result<void> check_transaction_owner(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);

// Stores the content under its digest in the documents folder (creating the folder) and records the document.
// Empty content and content over 50 MiB are refused before anything is written. When recording fails, a content
// file written for it stays; it holds exactly that content, and the next upload of the same content uses it.
[[nodiscard]] Result<Document> create_document(db::Connection& connection, const std::filesystem::path& documents_dir,
    std::int64_t person_id, const DocumentUpload& upload, std::span<const std::uint8_t> content);

// Creates a document from a dropped file, which the drop guard has admitted as `admitted_path` (its canonical
// path, which is what is read). The title and file name are the last component of `dropped_path`, the path as the
// page named it; the media type comes from its extension.
[[nodiscard]] Result<Document> create_document_from_path(db::Connection& connection,
    const std::filesystem::path& documents_dir, std::int64_t person_id, std::optional<std::int64_t> transaction_id,
    const std::filesystem::path& admitted_path, std::string_view dropped_path);

// Sets title, description, date and the whole tag list. A blank description is stored as none, an empty date
// clears it; any other date must be a calendar date "YYYY-MM-DD" and is stored as given.
[[nodiscard]] Result<DocumentWithTags> update_document(
    db::Connection& connection, std::int64_t person_id, std::int64_t id, const DocumentEdit& edit);

// Deletes the row, and the content file with it when no other document has the same digest.
[[nodiscard]] Result<void> delete_document(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id);

// The content as stored; not found "Document file missing on disk: {}" when the file cannot be read.
[[nodiscard]] Result<std::vector<std::uint8_t>> get_document_bytes(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id);
[[nodiscard]] Result<DocumentCopy> read_document_for_copy(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id);

// The profile's documents attached to its transaction, newest first.
[[nodiscard]] Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);

}
