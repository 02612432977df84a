#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/tag_repo.hpp"

// What a person enters about a document and may change later: its title, description and business date.
struct DocumentEntry {
    std::string title;
    std::optional<std::string> description;
    // The user's business date, "YYYY-MM-DD" when set by an update; stored as given at creation.
    std::optional<std::string> doc_date;
};

// The entry is described in the pieces the records that carry it place: the stored document puts its file between
// the description and the date, and a creation's audit row records only the title. Each field is under the name it
// is stored and written as, with the key the page sends it under. A field added to the entry is one line at the end
// of `details`; its stored column takes the same name.
template <> struct record::Description<DocumentEntry> {
    using R = DocumentEntry;
    static constexpr std::string_view name = "DocumentEntry";
    static constexpr auto heading = std::make_tuple(required("title", &R::title));
    static constexpr auto note = std::make_tuple(optional("description", &R::description));
    static constexpr auto details = std::make_tuple(optional("doc_date", &R::doc_date).sent_as("docDate"));
    static constexpr auto fields = std::tuple_cat(heading, note, details);
};

// What the page tells about a new document besides its content: the entry, the transaction it may be attached to,
// and the file's name and media type.
struct DocumentUpload : DocumentEntry {
    // Set at creation only; the schema clears it when the transaction is deleted.
    std::optional<std::int64_t> transaction_id;
    std::string original_filename;
    std::string mime_type;
};

template <> struct record::Description<DocumentUpload> {
    using R = DocumentUpload;
    static constexpr std::string_view name = "DocumentUpload";
    static constexpr auto attached
        = std::make_tuple(optional("transaction_id", &R::transaction_id).sent_as("transactionId"));
    static constexpr auto file
        = std::make_tuple(required("original_filename", &R::original_filename).sent_as("originalFilename"));
    static constexpr auto media = std::make_tuple(required("mime_type", &R::mime_type).sent_as("mimeType"));
    static constexpr auto fields = std::tuple_cat(attached, Description<DocumentEntry>::fields, file, media);
};

// The values of a new row: its profile, the upload as the store keeps it, and where and what its content is.
struct NewDocument : DocumentUpload {
    std::int64_t person_id;
    std::string stored_filename;
    // 64 lower-case hexadecimal digits.
    std::string sha256;
    std::int64_t size_bytes;
};

template <> struct record::Description<NewDocument> {
    using R = NewDocument;
    static constexpr std::string_view name = "NewDocument";
    static constexpr auto owner = std::make_tuple(required("person_id", &R::person_id));
    static constexpr auto stored = std::make_tuple(required("stored_filename", &R::stored_filename));
    static constexpr auto content
        = std::make_tuple(required("sha256", &R::sha256), required("size_bytes", &R::size_bytes));
    static constexpr auto fields = std::tuple_cat(owner, Description<DocumentUpload>::fields, stored, content);
};

// A file the user attached to a profile and, optionally, to one of its transactions. The content lives in the
// documents folder under `stored_filename`; the row holds only what describes it.
struct Document : NewDocument {
    std::int64_t id;
    // UTC, "YYYY-MM-DD HH:MM:SS", filled in by the database.
    std::string created_at;
};

template <> struct record::Description<Document> {
    using R = Document;
    using Entry = Description<DocumentEntry>;
    using Upload = Description<DocumentUpload>;
    using New = Description<NewDocument>;
    static constexpr std::string_view name = "Document";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), New::owner, Upload::attached,
        Entry::heading, Entry::note, Upload::file, New::stored, Upload::media, New::content, Entry::details,
        std::make_tuple(required("created_at", &R::created_at)));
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

namespace document_repo {

// A profile's documents, newest first; within one second of creation the higher id first.
[[nodiscard]] Result<std::vector<Document>> list_documents(db::Connection& connection, std::int64_t person_id);
// The profile's documents attached to one transaction, in the same order.
[[nodiscard]] Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);
// Any profile's document; none when no row has the id.
[[nodiscard]] Result<std::optional<Document>> get_document(db::Connection& connection, std::int64_t id);
// How many documents, of any profile, name this content digest.
[[nodiscard]] Result<std::int64_t> query_sha256_use_count(db::Connection& connection, std::string_view sha256);

// The stored file names of every document of every profile.
[[nodiscard]] Result<std::set<std::string>> list_stored_filenames(db::Connection& connection);
// The profile that owns a transaction; none when no row has the id. A document is only attached to a transaction
// of its own profile, and this is the one column of the ledger that the document store reads.
[[nodiscard]] Result<std::optional<std::int64_t>> query_transaction_owner(
    db::Connection& connection, std::int64_t transaction_id);

// The writes, each one statement inside the caller's transaction.
[[nodiscard]] Result<std::int64_t> insert_document(db::Connection& connection, const NewDocument& document);
// Answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> update_document(
    db::Connection& connection, std::int64_t id, const DocumentEntry& entry);
// Answers the number of rows deleted (0 or 1); the document's tag links go with the row.
[[nodiscard]] Result<std::int64_t> delete_document(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> remove_document_tags(db::Connection& connection, std::int64_t document_id);
[[nodiscard]] Result<void> add_document_tag(db::Connection& connection, std::int64_t document_id, std::int64_t tag_id);

}
