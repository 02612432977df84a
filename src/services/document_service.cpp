/*
 * Keeps documents as a database row plus a content file, and orders the two so that a committed
 * row has its file. Creating writes the file first and the row second; deleting commits the row's
 * removal first and drops the file after it. A dropped file is read into memory and then takes the
 * same route as an upload. The helpers that take a write scope run inside a transaction opened by
 * the public functions of the same name, which do the ownership and input checks beforehand.
 */
#include "services/document_service.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "drop_guard/media_type.hpp"
#include "files/file_access.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"
#include "services/content_files.hpp"
#include "services/tag_service.hpp"

namespace document_service {

namespace {

// Used only for the wording of the refusal. The tests compare with MAX_DOCUMENT_BYTES, so the two
// have to be changed together.
constexpr int SIZE_LIMIT_MB = 50;

AppError too_large()
{
    return AppError::validation(text::format("Document exceeds the {} MB limit", SIZE_LIMIT_MB));
}

// Runs inside the caller's transaction: if the audit entry or the read-back fails, the error goes
// back through it and the inserted row does not stay.
Result<Document> create_document(db::WriteScope& scope, const NewDocument& row)
{
    using New = record::Description<NewDocument>;
    using Upload = record::Description<DocumentUpload>;
    auto& connection = scope.connection();
    auto id = TRY(document_repo::insert_document(connection, row));
    // What the file is and where it is attached; the rest of the entry is recorded by its updates.
    TRY(audit_repo::log_creation(connection, "documents", id, row,
        std::tuple_cat(record::Description<DocumentEntry>::heading, Upload::attached, Upload::file, New::content)));
    return found_or(
        document_repo::get_document(connection, id), AppError::not_found("Document not found after insert"));
}

// Replaces the tags as a whole by deleting every link and adding the wanted ones, so tags 1 and 2
// changed to 2 and 3 means two links removed and two added. The row is updated first, so an id
// that matches nothing ends here before any tag is touched.
Result<Document> update_document(db::WriteScope& scope, const Document& before, const DocumentChange& change)
{
    using Entry = record::Description<DocumentEntry>;
    auto& connection = scope.connection();
    if (TRY(document_repo::update_document(connection, before.id, change)) == 0)
        return std::unexpected(AppError::not_found(text::format("Document {} not found", before.id)));
    TRY(document_repo::remove_document_tags(connection, before.id));
    for (std::int64_t tag_id : change.tag_ids)
        TRY(document_repo::add_document_tag(connection, before.id, tag_id));
    // The old values cover the fields of the entry, the new values also the tag ids. The old ones
    // come from the document loaded before the transaction began, which is why the caller must
    // hold the connection's lock throughout.
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "documents",
            .record_id = before.id,
            .action = AuditAction::Update,
            .old_values = audit_repo::values_of(before, Entry::fields),
            .new_values = audit_repo::values_of(change, record::Description<DocumentEdit>::fields),
            .person_id = change.person_id }));
    return found_or(document_repo::get_document(connection, before.id),
        AppError::not_found(text::format("Document {} not found after update", before.id)));
}

Result<void> delete_document(db::WriteScope& scope, std::int64_t person_id, std::int64_t id)
{
    auto& connection = scope.connection();
    if (TRY(document_repo::delete_document(connection, id)) == 0)
        return std::unexpected(AppError::not_found(text::format("Document {} not found", id)));
    return audit_repo::log(connection,
        AuditEntry { .table = "documents", .record_id = id, .action = AuditAction::Delete, .person_id = person_id });
}

// Any failure to read becomes a not found error, whatever its cause; the system's own text is kept
// in the message to tell the causes apart.
Result<std::vector<std::uint8_t>> read_content(const std::filesystem::path& documents_dir, const Document& document)
{
    auto content = content_files::read(documents_dir, document.stored_filename);
    if (!content)
        return std::unexpected(
            AppError::not_found(text::format("Document file missing on disk: {}", content.error().message())));
    return std::move(*content);
}

// Takes the error number as an argument, so that it serves both a failed open, which hands its
// number over, and calls that leave theirs in errno.
AppError unreadable_dropped_file(int error_number)
{
    return AppError::validation(
        text::format("Cannot read the dropped file: {}", std::generic_category().message(error_number)));
}

// Reads at most one byte more than the limit, so that a file that grew after its size was checked is still
// refused by the size test of the store instead of being read whole.
Result<std::vector<std::uint8_t>> read_dropped_content(int descriptor, std::size_t expected_size)
{
    // The spare byte lets the loop see the end of the file without growing the buffer. With an
    // expected size of 10 the buffer has 11 bytes: 10 are read, the next read gives 0 and the loop
    // stops. The size is only a hint, and even 0 gives a buffer of 1 byte to start from.
    std::vector<std::uint8_t> content(std::min(expected_size, MAX_DOCUMENT_BYTES) + 1);
    std::size_t total = 0;
    while (total < content.size()) {
        ssize_t got = ::read(descriptor, content.data() + total, content.size() - total);
        // A signal interrupted the call before any data arrived, so the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(unreadable_dropped_file(errno));
        if (got == 0)
            break;
        // A read may deliver less than was asked for, so the next one continues behind what has
        // arrived.
        total += static_cast<std::size_t>(got);
        // A full buffer means that the file is longer than expected. It doubles, 11 bytes to 22,
        // but stops at one byte over the limit; once that size is full too, the loop ends and the
        // content is too large by exactly that byte.
        if (total == content.size() && content.size() <= MAX_DOCUMENT_BYTES)
            content.resize(std::min(content.size() * 2, MAX_DOCUMENT_BYTES + 1));
    }
    // Cuts off the unused rest of the buffer, so that the content's size is the number of bytes
    // really read.
    content.resize(total);
    return content;
}

}

Result<Document> load_owned_document(db::Connection& connection, std::int64_t person_id, std::int64_t id)
{
    auto document = TRY(document_repo::get_document(connection, id));
    if (!document)
        return std::unexpected(AppError::not_found(text::format("Document {} not found", id)));
    if (document->person_id != person_id)
        return std::unexpected(AppError::validation("Document belongs to another profile"));
    return std::move(*document);
}

Result<void> check_transaction_owner(db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id)
{
    auto owner = TRY(document_repo::query_transaction_owner(connection, transaction_id));
    if (!owner)
        return std::unexpected(AppError::not_found(text::format("Transaction {} not found", transaction_id)));
    if (*owner != person_id)
        return std::unexpected(AppError::validation("Transaction belongs to another profile"));
    return {};
}

Result<Document> create_document(db::Connection& connection, const std::filesystem::path& documents_dir,
    std::int64_t person_id, const DocumentUpload& upload, std::span<const std::uint8_t> content)
{
    // Comes before any file work, so an upload for a missing or foreign transaction leaves nothing
    // in the folder.
    if (upload.transaction_id)
        TRY(check_transaction_owner(connection, person_id, *upload.transaction_id));
    std::string file_name = text::trim_white_space(upload.original_filename);
    if (file_name.empty())
        return std::unexpected(AppError::validation("Document filename cannot be empty"));
    if (content.empty())
        return std::unexpected(AppError::validation("Document is empty"));
    if (content.size() > MAX_DOCUMENT_BYTES)
        return std::unexpected(too_large());

    std::string digest = content_files::sha256_hex(content);
    // The extension comes from the name as the page gave it, before trimming.
    std::string stored_name = content_files::stored_file_name(digest, upload.original_filename);
    if (auto created = files::create_private_folders(documents_dir); !created)
        return std::unexpected(
            AppError::validation(text::format("Cannot create documents directory: {}", created.error().message())));
    // The file is in place before the row that names it is inserted; the other way round, a failed
    // write would leave a document without content.
    if (auto stored = content_files::store(documents_dir, stored_name, content, digest); !stored)
        return std::unexpected(
            AppError::validation(text::format("Cannot write document file: {}", stored.error().message())));

    NewDocument row {};
    // Copies the upload part of the row in one assignment. The lines below then overwrite the
    // title and file name with their trimmed forms, so they have to come after it.
    static_cast<DocumentUpload&>(row) = upload;
    std::string title = text::trim_white_space(upload.title);
    // A blank title copies the file name, which must happen before the next line moves that string
    // away.
    row.title = title.empty() ? file_name : std::move(title);
    row.original_filename = std::move(file_name);
    row.person_id = person_id;
    row.stored_filename = std::move(stored_name);
    row.sha256 = std::move(digest);
    row.size_bytes = static_cast<std::int64_t>(content.size());
    // The write scope as first argument selects the helper above that inserts the row, not this
    // function again.
    return db::with_transaction(connection, [&](db::WriteScope& scope) { return create_document(scope, row); });
}

Result<Document> create_document_from_path(db::Connection& connection, const std::filesystem::path& documents_dir,
    std::int64_t person_id, std::optional<std::int64_t> transaction_id, const std::filesystem::path& admitted_path,
    std::string_view dropped_path)
{
    // The metadata and the content come from one open file, and a link that took the admitted path's place since
    // the drop is not followed: what is read is the file the guard admitted. A folder, a pipe or a device is
    // refused before it is opened.
    auto opened = files::open_regular_for_reading(admitted_path, files::Links::Refuse);
    if (!opened && opened.error().not_regular)
        return std::unexpected(AppError::validation("Only regular files can be added to the vault"));
    if (!opened)
        return std::unexpected(unreadable_dropped_file(opened.error().error_number));
    files::FileDescriptor file = std::move(*opened);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(unreadable_dropped_file(errno));
    // Refuses an oversized file by its metadata, before memory for its content is set aside.
    auto size = static_cast<std::size_t>(status.st_size);
    if (size > MAX_DOCUMENT_BYTES)
        return std::unexpected(too_large());
    // The name comes from the path as the page gave it, because the admitted path is canonical and
    // may end differently when the drop went through a link. A path ending in a slash has an empty
    // last component and is refused below.
    std::string file_name = std::filesystem::path(dropped_path).filename().string();
    if (text::trim_white_space(file_name).empty())
        return std::unexpected(AppError::validation("The dropped file has no usable filename"));
    std::string media_type(drop_guard::media_type_for_file_name(file_name));
    auto content = TRY(read_dropped_content(file.get(), size));

    DocumentUpload upload {};
    upload.title = file_name;
    upload.transaction_id = transaction_id;
    upload.original_filename = file_name;
    upload.mime_type = std::move(media_type);
    // The upload checks apply here as well: the transaction's owner, empty content, and the size
    // of what was actually read.
    return create_document(connection, documents_dir, person_id, upload, content);
}

Result<DocumentWithTags> update_document(db::Connection& connection, DocumentChange change)
{
    auto before = TRY(load_owned_document(connection, change.person_id, change.id));
    // Fields that the caller did not send take their stored values here. This has to precede the
    // checks and the write, which then work on the complete change.
    record::keep_unsent(change, before);
    change.title = text::trim_white_space(change.title);
    if (change.title.empty())
        return std::unexpected(AppError::validation("Document title cannot be empty"));
    // An empty date passes this test because it is the request to clear the date, carried out
    // further down; a date that is absent passes too.
    if (change.doc_date && !change.doc_date->empty() && !dates::parse_calendar_date(*change.doc_date))
        return std::unexpected(AppError::validation(
            text::format("Document date '{}' is not a valid date (expected YYYY-MM-DD)", *change.doc_date)));
    TRY(tag_service::validate_tag_ids(connection, change.person_id, change.tag_ids));

    // A blank description is stored as none, and an empty date clears the stored one.
    if (change.description) {
        std::string description = text::trim_white_space(*change.description);
        change.description = description.empty() ? std::nullopt : std::optional(std::move(description));
    }
    if (change.doc_date && change.doc_date->empty())
        change.doc_date = std::nullopt;

    // All refusals above happen before the transaction opens. The scope argument selects the
    // helper that writes the row, its tags and the audit entry together.
    auto document = TRY(db::with_transaction(
        connection, [&](db::WriteScope& scope) { return update_document(scope, before, change); }));
    // Read back after the commit, so the answer shows the tags as stored and not the ids as sent.
    auto tags = TRY(tag_repo::list_document_tags(connection, change.id));
    return DocumentWithTags { .document = std::move(document), .tags = std::move(tags) };
}

Result<void> delete_document(db::Connection& connection, const std::filesystem::path& documents_dir,
    std::int64_t person_id, std::int64_t id, const NamedElsewhere& named_elsewhere)
{
    // Loaded before the delete, since the digest and the stored name are still needed once the row
    // is gone.
    auto document = TRY(load_owned_document(connection, person_id, id));
    // The row goes first: if this fails, the function returns with the file untouched and the
    // document still whole.
    TRY(db::with_transaction(connection, [&](db::WriteScope& scope) { return delete_document(scope, person_id, id); }));
    // Documents with equal content and extension share one file; it goes with the last of them, unless a restore
    // point still lists a document of it: restoring that must give the document back whole.
    if (TRY(document_repo::query_sha256_use_count(connection, document.sha256)) == 0
        && !named_elsewhere(document.stored_filename))
        content_files::remove(documents_dir, document.stored_filename);
    return {};
}

void remove_unnamed_files(
    db::Connection& connection, const std::filesystem::path& documents_dir, const std::set<std::string>& kept)
{
    // Without the live names every file would look unnamed, so a failed query ends the sweep
    // before the folder is opened.
    auto live = document_repo::list_stored_filenames(connection);
    if (!live)
        return;
    // Works in two passes, first collecting names and then removing, so that the folder is not
    // changed while it is being walked. The error code keeps the iterator from throwing; a folder
    // that does not exist sets it as well, and nothing is removed.
    std::error_code error;
    std::vector<std::string> unnamed;
    for (std::filesystem::directory_iterator entries(documents_dir, error), end; !error && entries != end;
         entries.increment(error)) {
        auto name = entries->path().filename().string();
        // The form test comes first and spares whatever else lies in the folder, such as a
        // temporary file of a write. The remaining names must be missing from both sets to be
        // removed.
        if (content_files::is_stored_file_name(name) && !live->contains(name) && !kept.contains(name))
            unnamed.push_back(std::move(name));
    }
    // A folder that could not be listed to its end is left as it is.
    if (error)
        return;
    for (const auto& name : unnamed)
        content_files::remove(documents_dir, name);
}

Result<std::vector<std::uint8_t>> get_document_bytes(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id)
{
    auto document = TRY(load_owned_document(connection, person_id, id));
    return read_content(documents_dir, document);
}

Result<DocumentCopy> read_document_for_copy(
    db::Connection& connection, const std::filesystem::path& documents_dir, std::int64_t person_id, std::int64_t id)
{
    auto document = TRY(load_owned_document(connection, person_id, id));
    // The content is read while the document is still complete; only afterwards is its file name
    // moved into the answer.
    auto content = TRY(read_content(documents_dir, document));
    return DocumentCopy { .original_filename = std::move(document.original_filename), .content = std::move(content) };
}

Result<std::vector<Document>> list_transaction_documents(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id)
{
    // Makes a missing or foreign transaction an error, where the listing alone could not be told
    // apart from a transaction without documents.
    TRY(check_transaction_owner(connection, person_id, transaction_id));
    return document_repo::list_transaction_documents(connection, person_id, transaction_id);
}

}
