#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "repositories/tag_repo.hpp"

// A file the user attached to a profile and, optionally, to one of its transactions. The content lives in the
// documents folder under `stored_filename`; the row holds only what describes it.
struct Document {
    std::int64_t id;
    std::int64_t person_id;
    // Set at creation only; the schema clears it when the transaction is deleted.
    std::optional<std::int64_t> transaction_id;
    std::string title;
    std::optional<std::string> description;
    std::string original_filename;
    std::string stored_filename;
    std::string mime_type;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    std::int64_t size_bytes;
    // The user's business date, "YYYY-MM-DD" when set by an update; stored as given at creation.
    std::optional<std::string> doc_date;
    // UTC, "YYYY-MM-DD HH:MM:SS", filled in by the database.
    std::string created_at;
};

template <> struct record::Description<Document> {
    using R = Document;
    static constexpr std::string_view name = "Document";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id),
        optional("transaction_id", &R::transaction_id), required("title", &R::title),
        optional("description", &R::description), required("original_filename", &R::original_filename),
        required("stored_filename", &R::stored_filename), required("mime_type", &R::mime_type),
        required("sha256", &R::sha256), required("size_bytes", &R::size_bytes), optional("doc_date", &R::doc_date),
        required("created_at", &R::created_at));
};

// The answer of an update: the document as stored afterwards and its tags by name.
struct DocumentWithTags {
    Document document;
    std::vector<Tag> tags;
};

template <> struct record::Description<DocumentWithTags> {
    using R = DocumentWithTags;
    static constexpr std::string_view name = "DocumentWithTags";
    static constexpr auto fields = std::make_tuple(required("document", &R::document), required("tags", &R::tags));
};

// The columns of a new row, everything but the id and the creation time.
struct NewDocument {
    std::int64_t person_id;
    std::optional<std::int64_t> transaction_id;
    std::string title;
    std::optional<std::string> description;
    std::string original_filename;
    std::string stored_filename;
    std::string mime_type;
    std::string sha256;
    std::int64_t size_bytes;
    std::optional<std::string> doc_date;
};

namespace document_repo {

// Maps a row whose columns are those of `Document`, in its field order.
Document map_document_row(db::Row& row);

// A profile's documents, newest first; within one second of creation the higher id first.
[[nodiscard]] Result<std::vector<Document>> list_documents(db::Connection& connection, std::int64_t person_id);
// The profile's documents attached to one transaction, in the same order.
[[nodiscard]] Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);
// Any profile's document; none when no row has the id.
[[nodiscard]] Result<std::optional<Document>> get_document(db::Connection& connection, std::int64_t id);
// How many documents, of any profile, name this content digest.
[[nodiscard]] Result<std::int64_t> query_sha256_use_count(db::Connection& connection, std::string_view sha256);
// The profile that owns a transaction; none when no row has the id. A document is only attached to a transaction
// of its own profile, and this is the one column of the ledger that the document store reads.
[[nodiscard]] Result<std::optional<std::int64_t>> query_transaction_owner(
    db::Connection& connection, std::int64_t transaction_id);

// The writes, each one statement inside the caller's transaction.
[[nodiscard]] Result<std::int64_t> insert_document(db::Connection& connection, const NewDocument& document);
// Answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> update_document(db::Connection& connection, std::int64_t id, std::string_view title,
    const std::optional<std::string>& description, const std::optional<std::string>& doc_date);
// Answers the number of rows deleted (0 or 1); the document's tag links go with the row.
[[nodiscard]] Result<std::int64_t> delete_document(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> remove_document_tags(db::Connection& connection, std::int64_t document_id);
[[nodiscard]] Result<void> add_document_tag(db::Connection& connection, std::int64_t document_id, std::int64_t tag_id);

}
