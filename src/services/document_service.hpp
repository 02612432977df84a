#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/document_repo.hpp"

// The editable part of a document: the entry, and the complete tag list afterwards (an empty list removes all).
struct DocumentEdit : DocumentEntry {
    std::vector<std::int64_t> tag_ids;
};

template <> struct record::Description<DocumentEdit> {
    using R = DocumentEdit;
    static constexpr std::string_view name = "DocumentEdit";
    static constexpr auto tags = std::make_tuple(required("tag_ids", &R::tag_ids).sent_as("tagIds"));
    static constexpr auto fields = std::tuple_cat(Description<DocumentEntry>::fields, tags);
};

// A change of a document, found by its id and its profile: the edit as sent. Every field of the entry is written
// as sent, a missing description or date clearing the stored one, as the page has always sent all of them; a field
// the page may leave out is kept-if-absent (`record::kept_if_absent`), so that a caller that does not send it keeps
// it.
struct DocumentChange : DocumentEdit {
    std::int64_t person_id;
    std::int64_t id;
    record::Unsent unsent;
};

template <> struct record::Description<DocumentChange> {
    using R = DocumentChange;
    static constexpr std::string_view name = "DocumentChange";
    static constexpr auto fields = std::tuple_cat(
        std::make_tuple(required("person_id", &R::person_id).sent_as("personId"), required("id", &R::id)),
        Description<DocumentEdit>::fields);
    static constexpr auto unsent = &R::unsent;
};

// The rules of the document store. Every operation names the calling profile and proves first that the document
// (or the transaction) it touches belongs to it. The writes run their database part in one transaction with its
// audit row; the caller holds the connection's lock for the whole operation and tells the page afterwards.
namespace document_service {

// 50 MiB: the whole content is held in memory on both sides of a call.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 50 * 1024 * 1024;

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

// Stores the content under its digest in the documents folder (creating the folder) and records the document: the
// upload as given, except that the file name and the title are trimmed (a blank title becomes the file name).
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
[[nodiscard]] Result<DocumentWithTags> update_document(db::Connection& connection, DocumentChange change);

// Whether a content file is still named by something other than the live database (a kept snapshot), given its
// stored name; such a file stays when the last live document of it goes.
using NamedElsewhere = std::function<bool(std::string_view stored_filename)>;

// Deletes the row, and the content file with it when no other document has the same digest and nothing else
// names the file.
[[nodiscard]] Result<void> delete_document(db::Connection& connection, const std::filesystem::path& documents_dir,
    std::int64_t person_id, std::int64_t id, const NamedElsewhere& named_elsewhere);

// Removes every content file in the documents folder that no live document and nothing in `kept` (the stored
// names that the kept snapshots hold) names. Files of any other form are left alone, as is everything when the
// live names cannot be read.
void remove_unnamed_files(
    db::Connection& connection, const std::filesystem::path& documents_dir, const std::set<std::string>& kept);

// The content as stored; not found "Document file missing on disk: {}" when the file cannot be read.
[[nodiscard]] Result<std::vector<std::uint8_t>> get_document_bytes(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id);
[[nodiscard]] Result<DocumentCopy> read_document_for_copy(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id);

// The profile's documents attached to its transaction, newest first.
[[nodiscard]] Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);

}
