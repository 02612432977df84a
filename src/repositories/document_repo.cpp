#include "repositories/document_repo.hpp"

#include "core/json_writer.hpp"

// Every query selects these columns in this order, the order of `map_document_row`. A literal, so that each
// statement stays one constant text.
#define DOCUMENT_COLUMNS                                                                                               \
    "id, person_id, transaction_id, title, description, original_filename, stored_filename, mime_type, sha256, "       \
    "size_bytes, doc_date, created_at"

namespace document_repo {

Document map_document_row(db::Row& row)
{
    return Document {
        .id = row.get<std::int64_t>(0),
        .person_id = row.get<std::int64_t>(1),
        .transaction_id = row.get<std::optional<std::int64_t>>(2),
        .title = row.get<std::string>(3),
        .description = row.get<std::optional<std::string>>(4),
        .original_filename = row.get<std::string>(5),
        .stored_filename = row.get<std::string>(6),
        .mime_type = row.get<std::string>(7),
        .sha256 = row.get<std::string>(8),
        .size_bytes = row.get<std::int64_t>(9),
        .doc_date = row.get<std::optional<std::string>>(10),
        .created_at = row.get<std::string>(11),
    };
}

Result<std::vector<Document>> list_documents(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection,
        "SELECT " DOCUMENT_COLUMNS " FROM documents WHERE person_id = ?1 ORDER BY created_at DESC, id DESC",
        map_document_row, person_id);
}

Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id)
{
    return db::query_all(connection,
        "SELECT " DOCUMENT_COLUMNS " FROM documents WHERE person_id = ?1 AND transaction_id = ?2 "
        "ORDER BY created_at DESC, id DESC",
        map_document_row, person_id, transaction_id);
}

Result<std::optional<Document>> get_document(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(
        connection, "SELECT " DOCUMENT_COLUMNS " FROM documents WHERE id = ?1", map_document_row, id);
}

Result<std::int64_t> query_sha256_use_count(db::Connection& connection, std::string_view sha256)
{
    return db::query_value<std::int64_t>(connection, "SELECT COUNT(*) FROM documents WHERE sha256 = ?1", sha256);
}

Result<std::optional<std::int64_t>> query_transaction_owner(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_optional(
        connection, "SELECT person_id FROM transactions WHERE id = ?1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, transaction_id);
}

Result<std::int64_t> insert_document(db::Connection& connection, const NewDocument& document)
{
    TRY(db::execute(connection,
        R"(INSERT INTO documents (person_id, transaction_id, title, description, original_filename, stored_filename,
                                  mime_type, sha256, size_bytes, doc_date)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10))",
        document.person_id, document.transaction_id, document.title, document.description, document.original_filename,
        document.stored_filename, document.mime_type, document.sha256, document.size_bytes, document.doc_date));
    return connection.last_insert_rowid();
}

Result<std::int64_t> update_document(db::Connection& connection, std::int64_t id, std::string_view title,
    const std::optional<std::string>& description, const std::optional<std::string>& doc_date)
{
    return db::execute(connection, "UPDATE documents SET title = ?1, description = ?2, doc_date = ?3 WHERE id = ?4",
        title, description, doc_date, id);
}

Result<std::int64_t> delete_document(db::Connection& connection, std::int64_t id)
{
    return db::execute(connection, "DELETE FROM documents WHERE id = ?1", id);
}

Result<void> remove_document_tags(db::Connection& connection, std::int64_t document_id)
{
    TRY(db::execute(connection, "DELETE FROM document_tags WHERE document_id = ?1", document_id));
    return {};
}

Result<void> add_document_tag(db::Connection& connection, std::int64_t document_id, std::int64_t tag_id)
{
    TRY(db::execute(
        connection, "INSERT INTO document_tags (document_id, tag_id) VALUES (?1, ?2)", document_id, tag_id));
    return {};
}

}
