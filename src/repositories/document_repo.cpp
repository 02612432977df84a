/*
 * Keeps the rows that describe attached files, and their tag links, in the documents and
 * document_tags tables. One column tuple drives the selects, the row reading, the insert and the
 * update. The files themselves are not touched here: the digest count and the list of stored names
 * only tell a caller which content the rows still refer to. To replace a document's tags, a caller
 * first removes all its links and then adds them one by one.
 */
#include "repositories/document_repo.hpp"

#include "repositories/column_table.hpp"

namespace document_repo {

namespace {

// Every stored column of a document: the one place that names them. An insert writes everything but the id and
// the creation time, an update only the entry.
constexpr auto COLUMNS
    = std::tuple_cat(std::make_tuple(column_table::read_only("id", &Document::id),
                         column_table::inserted("person_id", &NewDocument::person_id),
                         column_table::inserted("transaction_id", &DocumentUpload::transaction_id),
                         column_table::inserted("original_filename", &DocumentUpload::original_filename),
                         column_table::inserted("stored_filename", &NewDocument::stored_filename),
                         column_table::inserted("mime_type", &DocumentUpload::mime_type),
                         column_table::inserted("sha256", &NewDocument::sha256),
                         column_table::inserted("size_bytes", &NewDocument::size_bytes)),
        column_table::entry_columns<DocumentEntry>(),
        std::make_tuple(column_table::read_only("created_at", &Document::created_at)));

// No update condition is set, as documents have no archived state: the id alone picks the row.
constexpr column_table::Table DOCUMENTS { .name = "documents", .columns = COLUMNS };

// Serves the queries that take a mapping function; `list_documents` fills its rows in place
// instead.
Document map_document_row(db::Row& row)
{
    return column_table::map_row<Document>(COLUMNS, row);
}

// `condition` is the rest of the statement, from WHERE through ORDER BY, with placeholders for the
// values.
std::string select_where(std::string_view condition)
{
    return column_table::select_statement(COLUMNS, "documents", condition);
}

}

// The document screen reads a profile's whole list at every visit and after every change: its statement is kept
// prepared on the connection, and each row is read straight into its place in the list.
Result<std::vector<Document>> list_documents(db::Connection& connection, std::int64_t person_id)
{
    // `created_at` holds whole seconds, so the id settles ties: of documents 7 and 8 stored in the
    // same second, 8 comes first.
    static const std::string sql = select_where("WHERE person_id = ?1 ORDER BY created_at DESC, id DESC");
    // The static text is the same on every call, which lets the kept statement be found again.
    auto read = TRY(db::Statement::prepare_kept(connection, sql));
    TRY(read.bind(person_id));
    std::vector<Document> documents;
    // A failing step leaves the function through TRY; only the regular end of the rows ends the
    // loop.
    while (TRY(read.step())) {
        db::Row row = read.row();
        // Appends an empty document and fills it where it stands, which saves a move per row.
        column_table::read_row(COLUMNS, row, documents.emplace_back());
        // A failed column read shows up only in the row, so it is checked before the next step.
        // Returning the error drops the whole list, including the half-filled last document.
        if (row.error())
            return std::unexpected(*row.error());
    }
    return documents;
}

Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id)
{
    // The profile is tested along with the transaction, so asking with another profile's id yields
    // an empty list, not an error.
    static const std::string sql
        = select_where("WHERE person_id = ?1 AND transaction_id = ?2 ORDER BY created_at DESC, id DESC");
    return db::query_all(connection, sql, map_document_row, person_id, transaction_id);
}

Result<std::optional<Document>> get_document(db::Connection& connection, std::int64_t id)
{
    return column_table::find_row<DOCUMENTS, Document>(connection, id);
}

Result<std::int64_t> query_sha256_use_count(db::Connection& connection, std::string_view sha256)
{
    // Counts rows across profiles: the same content attached twice gives 2, and 1 once either row
    // is deleted. Before a deletion, the document's own row is still included.
    return db::query_value<std::int64_t>(connection, "SELECT COUNT(*) FROM documents WHERE sha256 = ?1", sha256);
}

Result<std::set<std::string>> list_stored_filenames(db::Connection& connection)
{
    std::set<std::string> names;
    TRY(db::query_each(
        connection, "SELECT DISTINCT stored_filename FROM documents",
        [](db::Row& row) { return row.get<std::string>(0); },
        [&](const std::string& name) -> Result<void> {
            // `names` is captured by reference, which holds because the callback runs only during
            // `query_each`.
            names.insert(name);
            return {};
        }));
    return names;
}

Result<std::optional<std::int64_t>> query_transaction_owner(db::Connection& connection, std::int64_t transaction_id)
{
    // None means that the transaction does not exist; a caller compares a found owner with the
    // document's profile.
    return db::query_optional(
        connection, "SELECT person_id FROM transactions WHERE id = ?1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, transaction_id);
}

Result<std::int64_t> insert_document(db::Connection& connection, const NewDocument& document)
{
    return column_table::insert_row<DOCUMENTS>(connection, document);
}

Result<std::int64_t> update_document(db::Connection& connection, std::int64_t id, const DocumentEntry& entry)
{
    // Writes only the columns of the entry; the owner, the transaction and the file's data stay as
    // created.
    return column_table::update_row<DOCUMENTS>(connection, id, entry);
}

Result<std::int64_t> delete_document(db::Connection& connection, std::int64_t id)
{
    // Removes the row alone; the stored file stays in its folder.
    return db::execute(connection, "DELETE FROM documents WHERE id = ?1", id);
}

Result<void> remove_document_tags(db::Connection& connection, std::int64_t document_id)
{
    // The row count is dropped on purpose: a document without tags is a success too.
    TRY(db::execute(connection, "DELETE FROM document_tags WHERE document_id = ?1", document_id));
    return {};
}

Result<void> add_document_tag(db::Connection& connection, std::int64_t document_id, std::int64_t tag_id)
{
    // A plain INSERT, so a pair that the table's constraints refuse comes back as an error rather
    // than being skipped.
    TRY(db::execute(
        connection, "INSERT INTO document_tags (document_id, tag_id) VALUES (?1, ?2)", document_id, tag_id));
    return {};
}

}
