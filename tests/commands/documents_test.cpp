/*
 * Drives the document commands through the dispatcher and compares their answers with what they
 * leave behind: rows, audit records, events and files in the documents folder. A content is stored
 * under its SHA-256 digest plus the extension of the uploaded name, so several rows can share one
 * file, and many tests compute the digest first to know which file to look for. The fixture builds
 * a database and a data folder for each test, and its helpers fill in default arguments so that a
 * test names just what it varies. Most answers are compared as text, which also pins down field
 * order and the wording of errors. A few tests go round the dispatcher or bring their own
 * application handle, where size, the lock or the save dialog is the point.
 */
#include "commands/documents.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "commands/request.hpp"
#include "services/content_files.hpp"
#include "services/document_service.hpp"
#include "support/dispatch.hpp"

namespace {

using nlohmann::json;

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected content fails instead of throwing.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Replaces what the file held before. It creates no folders, so the parent must exist, or nothing
// is written and no error is raised.
void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// With the error code, a missing folder gives an empty list instead of an exception. The names are
// sorted because a directory is iterated in no defined order, and the tests compare whole lists.
std::vector<std::string> folder_entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// Profile 1 (seeded) and profile 2, each with an account and a transaction; a data folder for the documents.
class DocumentCommands : public ::testing::Test {
protected:
    // Transaction 10 belongs to profile 1 and transaction 20 to profile 2; the tests of foreign
    // ownership rely on this pairing.
    void SetUp() override
    {
        f.app.data_dir = data.path();
        f.exec(TWO_PROFILES_WITH_ACCOUNTS);
        f.exec(R"(
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
                VALUES (10, 1, 1, '2025-03-10', '2025-03-01', 'outflow', 2, 1250);
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
                VALUES (20, 2, 2, '2025-03-11', '2025-03-01', 'outflow', 2, 990);
        )");
    }

    // Names the folder without creating it. Several tests depend on that, since they check that a
    // refused command has not created it either.
    std::filesystem::path documents() const { return data.path() / "documents"; }

    // The answer of create_document with these arguments and the defaults for the others.
    std::string create_answer(json arguments)
    {
        // The numbers 37, 80, 68 and 70 are the characters %PDF, which is why the tests compute
        // the expected digest from that text.
        json defaults = { { "personId", 1 }, { "title", "Receipt" }, { "originalFilename", "receipt.pdf" },
            { "mimeType", "application/pdf" }, { "bytes", json::array({ 37, 80, 68, 70 }) } };
        // The given arguments win over the defaults, and keys without a default, such as
        // transactionId, are added.
        for (auto& [key, value] : arguments.items())
            defaults[key] = value;
        return f.call("create_document", defaults.dump());
    }

    // For creations that must succeed. The check does not end the test on failure; it goes on with
    // a null value, and create_id then throws when it reads a number from it.
    json create(json arguments = json::object())
    {
        auto answer = json::parse(create_answer(std::move(arguments)));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"];
    }

    std::int64_t create_id(json arguments = json::object())
    {
        return create(std::move(arguments))["id"].get<std::int64_t>();
    }

    std::string call(const std::string& name, json arguments) { return f.call(name, arguments.dump()); }

    // Joins the recorded events as name=payload with commas, in the order they were emitted, so
    // one comparison covers their number, order and payloads. No events give an empty string.
    std::string event_names() const
    {
        std::string names;
        for (const auto& event : f.app.events)
            names += (names.empty() ? "" : ",") + event.name + "=" + event.payload;
        return names;
    }

    std::int64_t add_tag(const std::string& name, std::int64_t person = 1)
    {
        auto answer
            = json::parse(call("create_tag", { { "name", name }, { "color", nullptr }, { "personId", person } }));
        return answer["value"]["id"].get<std::int64_t>();
    }

    // Declared before f and so destroyed after it, which keeps the data folder in place while the
    // fixture is torn down.
    TempDir data;
    DispatchFixture f;
};

TEST_F(DocumentCommands, CreateStoresTheContentUnderItsDigestAndAnswersTheDocument)
{
    // Creation takes the description and the date as they come: the empty text stays empty and the
    // date is not parsed. update_document is stricter on both, as its own test shows.
    auto document = create({ { "transactionId", 10 }, { "description", "" }, { "docDate", "not checked" } });
    const std::string digest = content_files::sha256_hex(bytes_of("%PDF"));
    EXPECT_EQ(document["id"], 1);
    EXPECT_EQ(document["person_id"], 1);
    EXPECT_EQ(document["transaction_id"], 10);
    EXPECT_EQ(document["title"], "Receipt");
    EXPECT_EQ(document["description"], "");
    EXPECT_EQ(document["original_filename"], "receipt.pdf");
    EXPECT_EQ(document["stored_filename"], digest + ".pdf");
    EXPECT_EQ(document["mime_type"], "application/pdf");
    EXPECT_EQ(document["sha256"], digest);
    EXPECT_EQ(document["size_bytes"], 4);
    EXPECT_EQ(document["doc_date"], "not checked");
    // 19 characters are the length of a timestamp such as 2025-01-01 10:00:00. The value itself
    // depends on the clock.
    EXPECT_EQ(document["created_at"].get<std::string>().size(), 19u);

    EXPECT_EQ(read_file(documents() / (digest + ".pdf")), "%PDF");
    // A single entry also means that no temporary file was left beside the content.
    EXPECT_EQ(folder_entries(documents()), std::vector<std::string> { digest + ".pdf" });
    EXPECT_EQ(event_names(), "documents:changed=null");
    EXPECT_EQ(
        f.query<std::string>("SELECT new_values FROM audit_log WHERE table_name = 'documents' ORDER BY id LIMIT 1"),
        R"({"original_filename":"receipt.pdf","sha256":")" + digest
            + R"(","size_bytes":4,"title":"Receipt","transaction_id":10})");
    EXPECT_EQ(f.query<std::int64_t>("SELECT person_id FROM audit_log WHERE table_name = 'documents' LIMIT 1"), 1);
}

// Compares the raw text because a parsed json object sorts its keys and would hide a change of
// order. The blank title falls back to the trimmed file name, while the stored name keeps the
// space after the extension.
TEST_F(DocumentCommands, AnswerWritesTheRecordInFieldOrder)
{
    // The extension is taken from the name as given, before trimming.
    auto answer = create_answer({ { "title", "  " }, { "originalFilename", " Scan.PDF " } });
    const std::string digest = content_files::sha256_hex(bytes_of("%PDF"));
    // The time is set while the command runs, so the expected text takes it from the row.
    auto created_at = f.query<std::string>("SELECT created_at FROM documents WHERE id = 1");
    EXPECT_EQ(answer,
        R"({"ok":true,"value":{"id":1,"person_id":1,"transaction_id":null,"title":"Scan.PDF","description":null,)"
        R"("original_filename":"Scan.PDF","stored_filename":")"
            + digest + R"(.pdf ","mime_type":"application/pdf","sha256":")" + digest
            + R"(","size_bytes":4,"doc_date":null,"created_at":")" + created_at + R"("}})");
}

// The cases with several faults at once fix the order of the checks: whichever comes first decides
// the answer.
TEST_F(DocumentCommands, CreateRefusesBadInputBeforeWritingAnything)
{
    struct Case {
        json arguments;
        std::string answer;
    };
    const std::vector<Case> cases = {
        { { { "originalFilename", " \t " } }, refused("validation", "Document filename cannot be empty") },
        { { { "bytes", json::array() } }, refused("validation", "Document is empty") },
        { { { "transactionId", 20 } }, refused("validation", "Transaction belongs to another profile") },
        { { { "transactionId", 99 } }, refused("not_found", "Transaction 99 not found") },
        // The owner test comes first, the file name second, the content third.
        { { { "transactionId", 99 }, { "originalFilename", "" }, { "bytes", json::array() } },
            refused("not_found", "Transaction 99 not found") },
        { { { "originalFilename", "" }, { "bytes", json::array() } },
            refused("validation", "Document filename cannot be empty") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_EQ(create_answer(c.arguments), c.answer);
    }
    // The folder is created on demand, so its absence shows that the refusals came before any work
    // on disk.
    EXPECT_FALSE(std::filesystem::exists(documents()));
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM documents"), 0);
    EXPECT_EQ(event_names(), "");
}

// The whole list is refused for one bad element, as in [1,"2"], and nothing is rounded or wrapped:
// 256 and -1 do not fit a byte, 1.5 is no integer. These errors are plain strings, unlike the
// refusals of the services, which carry a kind and a message.
TEST_F(DocumentCommands, BytesArgumentIsReadAsAListOfByteValues)
{
    struct Case {
        std::string bytes;
        std::string reason;
    };
    const std::vector<Case> refusals = {
        { "[256]", "invalid value: integer `256`, expected u8" },
        { "[1.5]", "invalid type: floating point `1.5`, expected u8" },
        { "[-1]", "invalid value: integer `-1`, expected u8" },
        { "[1,\"2\"]", "invalid type: string \"2\", expected u8" },
        { "null", "invalid type: null, expected a sequence" },
        { "\"%PDF\"", "invalid type: string \"%PDF\", expected a sequence" },
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.bytes);
        // Put together as text so that each value reaches the parser exactly as written in the
        // table.
        auto arguments
            = R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x","bytes":)" + c.bytes + "}";
        EXPECT_EQ(f.call("create_document", arguments),
            R"({"ok":false,"error":)" + json("invalid args `bytes` for command `create_document`: " + c.reason).dump()
                + "}");
    }
    // Leaving the key out gives another reason than sending null, although the beginning of the
    // message is the same.
    EXPECT_EQ(f.call("create_document", R"({"personId":1,"title":"t","originalFilename":"a.bin","mimeType":"x"})"),
        R"({"ok":false,"error":"invalid args `bytes` for command `create_document`: command create_document missing required key bytes"})");
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM documents"), 0);
}

// Calls the service directly, since a request would have to spell out more than 52 million numbers
// as JSON.
TEST_F(DocumentCommands, SizeLimitAcceptsFiftyMebibytesAndRefusesOneByteMore)
{
    std::vector<std::uint8_t> content(document_service::MAX_DOCUMENT_BYTES, 'x');
    // The connection is reached through the lock, so the lock must live as long as the service
    // calls below. A command sent through the dispatcher in this scope would need the same lock.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    DocumentUpload upload {};
    upload.title = "Big";
    upload.original_filename = "big.bin";
    upload.mime_type = "x";
    auto accepted = document_service::create_document(lock->connection(), documents(), 1, upload, content);
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(accepted->size_bytes, 52'428'800);
    EXPECT_EQ(std::filesystem::file_size(documents() / accepted->stored_filename), 52'428'800u);

    content.push_back('x');
    // Clears away the folder of the accepted document; otherwise the last check could not tell
    // whether the refused call had created one.
    std::filesystem::remove_all(documents());
    auto refused_too_large = document_service::create_document(lock->connection(), documents(), 1, upload, content);
    ASSERT_FALSE(refused_too_large);
    EXPECT_EQ(refused_too_large.error().message(), "Document exceeds the 50 MB limit");
    EXPECT_FALSE(std::filesystem::exists(documents()));
}

// The extension begins at the last dot of the last path part, so archive.tar.GZ gives .gz, and a
// name whose single dot comes first, like .profile, has none. Lower-casing follows Unicode: İ
// becomes an i with a combining dot, two code points. Trimming applies to the original name but
// not to the extension.
TEST_F(DocumentCommands, StoredNameTakesTheLowerCasedExtensionOfTheNameAsGiven)
{
    const std::string digest = content_files::sha256_hex(bytes_of("%PDF"));
    struct Case {
        std::string file_name;
        std::string stored;
        std::string original;
    };
    const std::vector<Case> cases = {
        { "Scan.PDF", digest + ".pdf", "Scan.PDF" },
        { "README", digest, "README" },
        { ".profile", digest, ".profile" },
        { "archive.tar.GZ", digest + ".gz", "archive.tar.GZ" },
        { "photo.JPEG ", digest + ".jpeg ", "photo.JPEG" },
        { "folder/Note.TXT", digest + ".txt", "folder/Note.TXT" },
        { "Straße.İMG", digest + ".i̇mg", "Straße.İMG" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_name);
        auto document = create({ { "originalFilename", c.file_name } });
        EXPECT_EQ(document["stored_filename"], c.stored);
        EXPECT_EQ(document["original_filename"], c.original);
        EXPECT_EQ(read_file(documents() / c.stored), "%PDF");
    }
}

// Deleting a document removes the file named in its row, but only when no other row has the same
// digest. The check goes by digest and not by stored name, which is what the three deletions below
// walk through.
TEST_F(DocumentCommands, SharedContentFileGoesWithTheLastDocumentOfItsDigest)
{
    const std::string digest = content_files::sha256_hex(bytes_of("%PDF"));
    // Scan.PDF and scan.pdf both lower-case to .pdf and share one file; scan.txt has the same
    // content but gets a file of its own. Three rows, two files.
    auto upper = create_id({ { "originalFilename", "Scan.PDF" } });
    auto lower = create_id({ { "originalFilename", "scan.pdf" } });
    auto text = create_id({ { "originalFilename", "scan.txt" } });
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string> { digest + ".pdf", digest + ".txt" }));

    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", upper } }), R"({"ok":true,"value":null})");
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string> { digest + ".pdf", digest + ".txt" }));
    // The .txt document keeps the digest in use, so the .pdf file stays even with no row naming it.
    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", lower } }), R"({"ok":true,"value":null})");
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string> { digest + ".pdf", digest + ".txt" }));
    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", text } }), R"({"ok":true,"value":null})");
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string> { digest + ".pdf" }));

    // A deletion is audited with its action and profile but without old or new values; the count
    // of three matches the three successful calls.
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE table_name = 'documents' AND action = "
                                    "'delete' AND person_id = 1 AND old_values IS NULL AND new_values IS NULL"),
        3);
    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", text } }),
        refused("not_found", "Document " + std::to_string(text) + " not found"));
}

TEST_F(DocumentCommands, AnotherProfilesDocumentIsRefusedForEveryOperation)
{
    auto theirs = create_id({ { "personId", 2 }, { "transactionId", 20 } });
    // Creating the document emitted an event. Clearing it lets the last check show that the
    // refused calls emitted none.
    f.app.events.clear();
    // With a path already chosen, save_document_copy would write the file if the owner check let
    // it pass.
    f.app.save_path = data / "copy.pdf";
    const std::string refusal = refused("validation", "Document belongs to another profile");
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", theirs } }), refusal);
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", theirs } }), refusal);
    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", theirs } }), refusal);
    EXPECT_EQ(call("update_document",
                  { { "personId", 1 }, { "id", theirs }, { "title", "Mine" }, { "tagIds", json::array() } }),
        refusal);
    // The list is refused because the transaction is foreign, not merely returned empty. An
    // unknown transaction gets not_found instead.
    EXPECT_EQ(call("list_transaction_documents", { { "personId", 1 }, { "transactionId", 20 } }),
        refused("validation", "Transaction belongs to another profile"));
    EXPECT_EQ(call("list_transaction_documents", { { "personId", 1 }, { "transactionId", 77 } }),
        refused("not_found", "Transaction 77 not found"));
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", 404 } }),
        refused("not_found", "Document 404 not found"));

    EXPECT_EQ(f.query<std::string>("SELECT title FROM documents"), "Receipt");
    EXPECT_FALSE(std::filesystem::exists(data / "copy.pdf"));
    EXPECT_EQ(folder_entries(documents()).size(), 1u);
    EXPECT_EQ(event_names(), "");
}

// The first two documents are usually created within the same second, so placing the second before
// the first needs a tie-break by the later id. The third has the highest id but is dated back, and
// goes last: the time outranks the id.
TEST_F(DocumentCommands, ListsAreNewestFirstAndPerProfile)
{
    auto first = create_id({ { "transactionId", 10 } });
    auto second = create_id();
    auto third = create_id({ { "transactionId", 10 } });
    create_id({ { "personId", 2 } });
    f.exec("UPDATE documents SET created_at = '2025-01-01 10:00:00' WHERE id = " + std::to_string(third));

    auto ids = [&](const std::string& answer) {
        std::vector<std::int64_t> found;
        // The parsed value needs a name: iterating over ["value"] of a temporary would leave the
        // loop with a reference into a destroyed object under the range-for rules before C++23.
        auto parsed = json::parse(answer);
        for (const auto& document : parsed["value"])
            found.push_back(document["id"].get<std::int64_t>());
        return found;
    };
    EXPECT_EQ(ids(call("list_documents", { { "personId", 1 } })), (std::vector<std::int64_t> { second, first, third }));
    EXPECT_EQ(ids(call("list_transaction_documents", { { "personId", 1 }, { "transactionId", 10 } })),
        (std::vector<std::int64_t> { first, third }));
    EXPECT_EQ(call("list_documents", { { "personId", 3 } }), R"({"ok":true,"value":[]})");
    EXPECT_EQ(call("list_transaction_documents", { { "personId", 2 }, { "transactionId", 20 } }),
        R"({"ok":true,"value":[]})");
}

TEST_F(DocumentCommands, UpdateChecksTitleDateAndTagsAndReplacesTheTags)
{
    // This date would be refused by an update, yet creation stores it.
    auto id = create_id({ { "docDate", "whatever" } });
    auto travel = add_tag("Travel");
    auto house = add_tag("House");
    auto theirs = add_tag("Theirs", 2);
    f.app.events.clear();
    // Starts from arguments that are valid as they stand, so each refusal below comes from the one
    // change its case makes.
    auto update = [&](json changes) {
        json arguments = { { "personId", 1 }, { "id", id }, { "title", "Receipt" }, { "tagIds", json::array() } };
        for (auto& [key, value] : changes.items())
            arguments[key] = value;
        return call("update_document", arguments);
    };

    struct Refusal {
        json changes;
        std::string answer;
    };
    // The title consists of spaces and a no-break space, which is trimmed as well. 2024 is a leap
    // year, but February still ends on the 29th. A date of one space is refused, whereas an empty
    // one is accepted further down and clears the field.
    const std::vector<Refusal> refusals = {
        { { { "title", " \u00a0 " } }, refused("validation", "Document title cannot be empty") },
        { { { "docDate", "2024-02-30" } },
            refused("validation", "Document date '2024-02-30' is not a valid date (expected YYYY-MM-DD)") },
        { { { "docDate", "15-03-2025" } },
            refused("validation", "Document date '15-03-2025' is not a valid date (expected YYYY-MM-DD)") },
        { { { "docDate", " " } },
            refused("validation", "Document date ' ' is not a valid date (expected YYYY-MM-DD)") },
        { { { "tagIds", { travel, travel } } },
            refused("validation", "The same tag appears more than once in the request") },
        { { { "tagIds", { travel, theirs } } },
            refused("validation", "One or more tags do not exist or belong to another profile") },
        { { { "id", 555 } }, refused("not_found", "Document 555 not found") },
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.changes.dump());
        EXPECT_EQ(update(r.changes), r.answer);
    }
    // Leaves docDate out, which clears it: the old values in the audit record below show null
    // where "whatever" was stored. The new title x also appears there.
    EXPECT_EQ(update({ { "title", "x" } }).substr(0, 12), R"({"ok":true,")");
    f.app.events.clear();
    // Leaving tagIds out is an error and not a wish to keep the tags; an update replaces the whole
    // set, so the caller has to send it.
    EXPECT_EQ(call("update_document", { { "personId", 1 }, { "id", id }, { "title", "x" } }),
        R"({"ok":false,"error":"invalid args `tagIds` for command `update_document`: command update_document missing required key tagIds"})");

    auto text = update({ { "title", "  Hotel bill " }, { "description", "  Two nights  " }, { "docDate", "2025-03-09" },
        { "tagIds", { travel, house } } });
    // House is expected before Travel although Travel was created first and is sent first: the
    // answer sorts by name. The audit record below keeps the order of the request instead.
    const std::string tags = R"([{"id":)" + std::to_string(house) + R"(,"name":"House","color":null},{"id":)"
        + std::to_string(travel) + R"(,"name":"Travel","color":null}])";
    // Checked on the raw text, because this shows that the tags follow the document in the answer.
    EXPECT_TRUE(text.ends_with(R"(},"tags":)" + tags + "}}")) << text;
    auto answer = json::parse(text);
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    EXPECT_EQ(answer["value"]["document"]["title"], "Hotel bill");
    EXPECT_EQ(answer["value"]["document"]["description"], "Two nights");
    EXPECT_EQ(answer["value"]["document"]["doc_date"], "2025-03-09");
    EXPECT_EQ(event_names(), "documents:changed=null,tags:changed=null");
    // The highest id picks the record of the latest update, since renaming the document to x has
    // left one as well. The tag ids appear among the new values alone.
    EXPECT_EQ(f.query<std::string>("SELECT old_values || ' ' || new_values FROM audit_log WHERE table_name = "
                                   "'documents' AND action = 'update' ORDER BY id DESC LIMIT 1"),
        R"({"description":null,"doc_date":null,"title":"x"} {"description":"Two nights","doc_date":"2025-03-09","tag_ids":[)"
            + std::to_string(travel) + "," + std::to_string(house) + R"(],"title":"Hotel bill"})");
    EXPECT_EQ(call("document_tags_map", { { "personId", 1 } }),
        R"({"ok":true,"value":{")" + std::to_string(id) + R"(":)" + tags + "}}");

    // A blank description and an empty date become none; an empty list removes every tag and still says so.
    f.app.events.clear();
    answer = json::parse(update({ { "description", " " }, { "docDate", "" } }));
    EXPECT_EQ(answer["value"]["document"]["description"], nullptr);
    EXPECT_EQ(answer["value"]["document"]["doc_date"], nullptr);
    EXPECT_EQ(answer["value"]["tags"], json::array());
    EXPECT_EQ(event_names(), "documents:changed=null,tags:changed=null");
    // A document without tags has no entry in the map, not an entry with an empty list.
    EXPECT_EQ(call("document_tags_map", { { "personId", 1 } }), R"({"ok":true,"value":{}})");
}

// An update changes rows and no file, so it must work with the data folder unresolved and the
// stored content gone.
TEST_F(DocumentCommands, UpdateNeedsNoDocumentsFolder)
{
    auto id = create_id();
    f.app.data_dir.reset();
    std::filesystem::remove_all(documents());
    auto answer = json::parse(
        call("update_document", { { "personId", 1 }, { "id", id }, { "title", "Kept" }, { "tagIds", json::array() } }));
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
}

TEST_F(DocumentCommands, ContentReadsBackAsAnArrayOfByteValues)
{
    // 0 and 255 are the ends of the byte range, and 10 is a line feed; all three would suffer if
    // the content were handled as text anywhere on the way.
    auto id = create_id({ { "bytes", { 0, 255, 10 } } });
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", id } }), R"({"ok":true,"value":[0,255,10]})");

    std::filesystem::remove(documents() / f.query<std::string>("SELECT stored_filename FROM documents"));
    // The list is built from the rows, so a document whose file is gone still shows up; the loss
    // is reported when the content is asked for.
    EXPECT_EQ(call("list_documents", { { "personId", 1 } }).substr(0, 13), R"({"ok":true,"v)");
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", id } }),
        refused("not_found", "Document file missing on disk: No such file or directory"));
}

// Only a regular file holds a content: a pipe or a folder under the stored name is no document's content, and a
// pipe must not hang the command or pass for an empty document.
TEST_F(DocumentCommands, ContentThatIsNotARegularFileIsMissing)
{
    auto id = create_id({ { "bytes", { 0, 255, 10 } } });
    auto stored = documents() / f.query<std::string>("SELECT stored_filename FROM documents");
    const std::string missing = refused("not_found", "Document file missing on disk: Not a regular file");
    std::filesystem::remove(stored);
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here. A command that simply opened the file would hang this test.
    ASSERT_EQ(mkfifo(stored.c_str(), 0600), 0);
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", id } }), missing);
    // A path is chosen so that the absence of the copy shows the refusal came before any writing.
    f.app.save_path = data / "copy.bin";
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }), missing);
    EXPECT_FALSE(std::filesystem::exists(data / "copy.bin"));

    std::filesystem::remove(stored);
    std::filesystem::create_directory(stored);
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", id } }), missing);
}

TEST_F(DocumentCommands, DocumentTagsMapOfAProfileWithoutTagsIsAnEmptyObject)
{
    create_id();
    EXPECT_EQ(call("document_tags_map", { { "personId", 1 } }), R"({"ok":true,"value":{}})");
}

// Reading, deleting and copying fail here although the row exists, because each has to find the
// content file first. The list does without the folder and still answers.
TEST_F(DocumentCommands, CommandsThatNeedTheFolderRefuseWithoutADataFolder)
{
    auto id = create_id();
    f.app.data_dir.reset();
    const std::string refusal = refused("validation", "Failed to resolve app data directory");
    EXPECT_EQ(create_answer({}), refusal);
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", id } }), refusal);
    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", id } }), refusal);
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }), refusal);
    EXPECT_EQ(call("list_documents", { { "personId", 1 } }).substr(0, 12), R"({"ok":true,")");
}

TEST_F(DocumentCommands, FolderAndFileFailuresLeaveNoRowAndNoTemporaryFile)
{
    // A plain file where the documents folder should be.
    write_file(documents(), "in the way");
    // Just the beginning of the message is compared; the rest is left to the system's error text.
    auto error = json::parse(create_answer({}))["error"];
    EXPECT_EQ(error["kind"], "validation");
    EXPECT_TRUE(error["message"].get<std::string>().starts_with("Cannot create documents directory: ")) << error;
    std::filesystem::remove(documents());

    // A folder under the content's own name cannot be replaced by the file.
    const std::string digest = content_files::sha256_hex(bytes_of("%PDF"));
    std::filesystem::create_directories(documents() / (digest + ".pdf"));
    EXPECT_EQ(create_answer({}), refused("validation", "Cannot write document file: Is a directory"));
    // The folder is still the sole entry, so the content written for the failed attempt was
    // cleaned up.
    EXPECT_EQ(folder_entries(documents()), std::vector<std::string> { digest + ".pdf" });

    // A database failure after the content was stored: the content file stays, the row does not.
    EXPECT_EQ(json::parse(create_answer({ { "personId", 77 }, { "originalFilename", "x.txt" } }))["error"]["kind"],
        "database");
    // The folder that blocked the .pdf name is still there, and the .txt file was written before
    // the insert for profile 77 failed. A content file without a row is therefore a state the
    // folder can be in.
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string> { digest + ".pdf", digest + ".txt" }));
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM documents"), 0);
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE table_name = 'documents'"), 0);
    EXPECT_EQ(event_names(), "");
}

// Mend: a truncated file under the content's name (a write cut short) is rewritten, not pointed to.
TEST_F(DocumentCommands, TruncatedFileUnderTheContentsNameIsRewritten)
{
    const std::string content = "%PDF-1.7 a receipt";
    const std::string digest = content_files::sha256_hex(bytes_of(content));
    std::filesystem::create_directories(documents());
    // Five of the content's 18 bytes, so the size alone gives the damage away.
    write_file(documents() / (digest + ".pdf"), content.substr(0, 5));
    // The content is sent as numbers because the command refuses a string for bytes.
    std::vector<int> bytes(content.begin(), content.end());
    auto id = create_id({ { "bytes", bytes } });
    EXPECT_EQ(read_file(documents() / (digest + ".pdf")), content);
    EXPECT_EQ(json::parse(call("get_document_bytes", { { "personId", 1 }, { "id", id } }))["value"], json(bytes));

    // Same size, other content: rewritten as well.
    std::string tampered = content;
    // Swaps the first character and keeps the length at 18, so a comparison of sizes would pass.
    // The content itself has to be checked before the file is used again.
    tampered[0] = '#';
    write_file(documents() / (digest + ".pdf"), tampered);
    create_id({ { "bytes", bytes } });
    EXPECT_EQ(read_file(documents() / (digest + ".pdf")), content);
    EXPECT_EQ(folder_entries(documents()), std::vector<std::string> { digest + ".pdf" });
}

// The second upload has the same content, and again.PDF lower-cases to the same stored name. A new
// file moved into place would have another inode, so equal numbers show that the existing file was
// kept.
TEST_F(DocumentCommands, MatchingFileUnderTheContentsNameIsUsedAsItIs)
{
    create_id();
    const std::string digest = content_files::sha256_hex(bytes_of("%PDF"));
    struct stat before;
    ASSERT_EQ(::stat((documents() / (digest + ".pdf")).c_str(), &before), 0);
    create_id({ { "originalFilename", "again.PDF" } });
    struct stat after;
    ASSERT_EQ(::stat((documents() / (digest + ".pdf")).c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// Mend: a stored file name from the database is a path only when it has the store's own form.
TEST_F(DocumentCommands, CraftedStoredFileNameReachesNoFileOutsideTheFolder)
{
    auto id = create_id();
    // An untouched document with its own content, read at the end to show that the deletion did
    // not reach its file.
    auto other = create_id({ { "bytes", { 1, 2, 3 } } });
    write_file(data / "secret.txt", "outside");
    // The names climb out of the folder, start at the root, or open with 64 hex digits like a
    // digest and climb out after that. The last one shows that checking the beginning of a name is
    // not enough.
    for (const std::string stored : { "../corvanest.db", "../secret.txt", "/etc/hostname",
             "0000000000000000000000000000000000000000000000000000000000000000.x/../../secret.txt" }) {
        SCOPED_TRACE(stored);
        f.exec("UPDATE documents SET stored_filename = '" + stored
            + "', sha256 = 'crafted' WHERE id = " + std::to_string(id));
        // The answer is the same as for a file that is gone, so it does not reveal whether the
        // named path exists.
        EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", id } }),
            refused("not_found", "Document file missing on disk: No such file or directory"));
        f.app.save_path = data / "copy.bin";
        EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }),
            refused("not_found", "Document file missing on disk: No such file or directory"));
        EXPECT_FALSE(std::filesystem::exists(data / "copy.bin"));
    }
    // sha256 is still 'crafted', which no other row has, so the rule about shared contents does
    // not hold the removal back. What keeps secret.txt in place is the form of the name. The row
    // itself is still deleted.
    f.exec("UPDATE documents SET stored_filename = '../secret.txt' WHERE id = " + std::to_string(id));
    EXPECT_EQ(call("delete_document", { { "personId", 1 }, { "id", id } }), R"({"ok":true,"value":null})");
    EXPECT_TRUE(std::filesystem::exists(f.db_path()));
    EXPECT_EQ(read_file(data / "secret.txt"), "outside");
    EXPECT_EQ(call("get_document_bytes", { { "personId", 1 }, { "id", other } }), R"({"ok":true,"value":[1,2,3]})");
}

TEST_F(DocumentCommands, SaveCopyWritesTheContentWhereTheUserChose)
{
    auto id = create_id({ { "bytes", { 104, 105 } }, { "originalFilename", "hi.txt" } });
    // No path means that the user closed the dialog. This counts as success with null, not as an
    // error.
    f.app.save_path.reset();
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }), R"({"ok":true,"value":null})");

    f.app.save_path = data / "Kopie hi.txt";
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }),
        R"({"ok":true,"value":)" + json((data / "Kopie hi.txt").string()).dump() + "}");
    EXPECT_EQ(read_file(data / "Kopie hi.txt"), "hi");

    // Bytes of the chosen path that are not UTF-8 reach the page as U+FFFD, one for each ill-formed part.
    f.app.save_path = data / std::string("bad\xff\xe2\x82name.txt");
    // 0xff can begin no UTF-8 sequence, and 0xe2 0x82 is a three-byte sequence cut short, so there
    // are two ill-formed parts and two replacement characters.
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }),
        R"({"ok":true,"value":)" + json((data / "bad\uFFFD\uFFFDname.txt").string()).dump() + "}");
    // Just the answer is altered; the file itself is written under the original bytes. The path in
    // the answer therefore cannot be used to open it again.
    EXPECT_EQ(read_file(data / std::string("bad\xff\xe2\x82name.txt")), "hi");

    // The copy does not create missing folders on the way to the chosen path.
    f.app.save_path = data / "missing-folder" / "x.txt";
    EXPECT_EQ(call("save_document_copy", { { "personId", 1 }, { "id", id } }),
        refused("validation", "Could not save the file: No such file or directory"));
    // The one record comes from the creation: saving a copy, whether it works or not, is not
    // audited.
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE table_name = 'documents'"), 1);
}

// The application handle of the save-copy tests: records the proposed name and whether the database lock was free
// while the dialog was open.
class DialogApp final : public AppHandle {
public:
    explicit DialogApp(DbState& db, std::filesystem::path data_dir)
        : m_db(db)
        , m_data_dir(std::move(data_dir))
    {
    }

    void emit(EventName, const nlohmann::json&) override { }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return m_data_dir; }
    std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
    std::optional<std::filesystem::path> save_file(
        std::string_view name, const std::vector<FileFilter>& filters) override
    {
        ++dialogs;
        proposed = std::string(name);
        had_filters = !filters.empty();
        // Tries the lock from a second thread, because the question is whether other work could
        // get at the database while the command's own thread waits in the dialog.
        auto locked = std::async(std::launch::async, [&] { return m_db.lock().has_value(); });
        lock_was_free = locked.wait_for(std::chrono::seconds(10)) == std::future_status::ready && locked.get();
        // Behaves like a closed dialog, so the command ends with null and writes no copy.
        return std::nullopt;
    }
    void restart() override { }

    int dialogs { 0 };
    std::string proposed;
    // Both flags start with the value that fails the test, so a dialog that was not opened cannot
    // pass for a good one.
    bool had_filters { true };
    bool lock_was_free { false };

private:
    // A reference to the fixture's state, which has to outlive this handle.
    DbState& m_db;
    std::filesystem::path m_data_dir;
};

TEST_F(DocumentCommands, SaveCopyReleasesTheLockBeforeTheDialogAndShowsNoneForAMissingFile)
{
    // The dialog is offered the trimmed original name with its capitals, not the stored name made
    // from the digest.
    auto id = create_id({ { "originalFilename", " Bon 12.PDF " } });
    DialogApp app(f.state(), data.path());
    commands::CommandContext context { f.state(), app, f.dropped };
    auto answer = commands::handle_request(
        context, R"({"id":1,"cmd":"save_document_copy","args":{"personId":1,"id":)" + std::to_string(id) + "}}");
    EXPECT_EQ(answer, R"({"id":1,"ok":true,"value":null})");
    EXPECT_EQ(app.dialogs, 1);
    EXPECT_EQ(app.proposed, "Bon 12.PDF");
    EXPECT_FALSE(app.had_filters);
    EXPECT_TRUE(app.lock_was_free);

    std::filesystem::remove_all(documents());
    answer = commands::handle_request(
        context, R"({"id":2,"cmd":"save_document_copy","args":{"personId":1,"id":)" + std::to_string(id) + "}}");
    EXPECT_EQ(answer,
        R"({"id":2,"ok":false,"error":{"code":null,"kind":"not_found","message":"Document file missing on disk: No such file or directory"}})");
    // Still one: the content is looked for before the dialog opens, so the user is not asked for a
    // place for a file that cannot be saved.
    EXPECT_EQ(app.dialogs, 1);
}

TEST_F(DocumentCommands, LostSessionRefusesEveryDocumentCommand)
{
    // The document is created while the session still holds, so the commands below name an
    // existing id and the lost session is the reason for each refusal.
    auto id = create_id();
    f.lose_session();
    for (const auto& [name, arguments] : std::vector<std::pair<std::string, json>> {
             { "list_documents", { { "personId", 1 } } },
             { "list_transaction_documents", { { "personId", 1 }, { "transactionId", 10 } } },
             { "get_document_bytes", { { "personId", 1 }, { "id", id } } },
             { "delete_document", { { "personId", 1 }, { "id", id } } },
             { "document_tags_map", { { "personId", 1 } } },
             { "save_document_copy", { { "personId", 1 }, { "id", id } } },
             { "update_document", { { "personId", 1 }, { "id", id }, { "title", "t" }, { "tagIds", json::array() } } },
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name, arguments), session_lost());
    }
    // Kept out of the table because create_answer supplies the arguments that creation requires.
    EXPECT_EQ(create_answer({}), session_lost());
}

}
