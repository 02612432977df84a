/*
 * Checks against real temporary folders that the command create_document_from_path imports a path
 * just when a drop has admitted it. A test writes files to the desktop folder, hands their paths
 * to the guard f.dropped with drop() and then imports them through the dispatcher. The guard keeps
 * its state between calls: an import takes the admission out, and a new drop replaces what the
 * former one left. The last tests swap the application handle to change files in the middle of a
 * command.
 */
#include "commands/documents.hpp"

#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/quiet_app.hpp"
#include "commands/request.hpp"
#include "support/dispatch.hpp"

namespace {

using nlohmann::json;

// One text answers for a path that was not in the drop, one already used up and one that does not
// exist, so the refusal does not tell which it was.
const std::string NOT_DROPPED = "This file was not dropped onto the app window and cannot be imported";

void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Files on the desktop that the user drops onto the window.
class DocumentDrops : public ::testing::Test {
protected:
    // The imports act for profile 1. Profile 2 and its transaction 20 exist so that an import can
    // name a transaction of another profile.
    void SetUp() override
    {
        f.app.data_dir = data.path();
        f.exec(R"(
            INSERT INTO persons (id, name) VALUES (2, 'Sam');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (2, 2, 'Eigen', 'current');
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
                VALUES (20, 2, 2, '2025-03-11', '2025-03-01', 'outflow', 2, 990);
        )");
    }

    // The default content must not be empty, because an empty file is refused and most tests want
    // one that can be imported.
    std::string file(const std::string& name, std::string_view content = "%PDF")
    {
        auto path = desktop / name;
        write_file(path, content);
        return path.string();
    }

    void drop(const std::vector<std::string>& paths)
    {
        f.dropped.replace(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
    }

    std::string import(const std::string& path, json transaction_id = nullptr)
    {
        return f.call("create_document_from_path",
            json({ { "personId", 1 }, { "transactionId", transaction_id }, { "path", path } }).dump());
    }

    // EXPECT does not stop the test: after a failed import the caller goes on with a null value,
    // and its own checks fail as well.
    json imported(const std::string& path)
    {
        auto answer = json::parse(import(path));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"];
    }

    // Both folders are declared before the fixture and so destroyed after it; they still exist
    // while f is torn down.
    TempDir data;
    TempDir desktop;
    DispatchFixture f;
};

TEST_F(DocumentDrops, EachDroppedFileIsAdmittedOncePerDrop)
{
    auto a = file("a.pdf", "first");
    auto b = file("b.pdf", "second");
    auto c = file("c.pdf", "third");
    drop({ a, b });

    auto document = imported(a);
    EXPECT_EQ(document["title"], "a.pdf");
    EXPECT_EQ(document["original_filename"], "a.pdf");
    EXPECT_EQ(document["mime_type"], "application/pdf");
    EXPECT_EQ(document["size_bytes"], 5);
    EXPECT_EQ(document["description"], nullptr);
    EXPECT_EQ(document["doc_date"], nullptr);
    EXPECT_EQ(import(a), refused("validation", NOT_DROPPED));
    EXPECT_EQ(import(c), refused("validation", NOT_DROPPED));
    EXPECT_EQ(import(desktop / "never-there.pdf"), refused("validation", NOT_DROPPED));
    // The refusals left the other dropped path admissible.
    EXPECT_EQ(imported(b)["size_bytes"], 6);

    drop({ a });
    drop({ c });
    EXPECT_EQ(import(a), refused("validation", NOT_DROPPED));
    imported(c);
    // Three imports succeeded, a, b and c. The four refusals added neither a row nor an event.
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM documents"), 3);
    EXPECT_EQ(f.app.events.size(), 3u);
}

TEST_F(DocumentDrops, MediaTypeAndTitleComeFromTheFileName)
{
    struct Case {
        std::string name;
        std::string media_type;
        std::string title;
    };
    // Every file holds the same %PDF bytes, so the type can come from the name alone. The last
    // extension counts, in upper or lower case: scan.pdf.exe is no PDF. In " spaced.txt " the
    // extension ends in a space and matches no known type, while the title is trimmed.
    const std::vector<Case> cases = {
        { "Photo.JPEG", "image/jpeg", "Photo.JPEG" },
        { "notes", "application/octet-stream", "notes" },
        { "Data.Csv", "text/csv", "Data.Csv" },
        { " spaced.txt ", "application/octet-stream", "spaced.txt" },
        { ".hidden.PNG", "image/png", ".hidden.PNG" },
        { "scan.pdf.exe", "application/octet-stream", "scan.pdf.exe" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = file(c.name);
        drop({ path });
        auto document = imported(path);
        EXPECT_EQ(document["mime_type"], c.media_type);
        EXPECT_EQ(document["title"], c.title);
    }
}

// The guard recognises the file behind a path, so using up the link's name uses up the real one
// too. The title still follows the name that was asked for.
TEST_F(DocumentDrops, PathWrittenAnotherWayNamesTheSameDroppedFile)
{
    auto real = file("real.pdf");
    std::filesystem::create_symlink(real, desktop / "alias.pdf");
    drop({ real });
    auto document = imported((desktop / "alias.pdf").string());
    EXPECT_EQ(document["title"], "alias.pdf");
    EXPECT_EQ(import(real), refused("validation", NOT_DROPPED));

    drop({ (desktop / "alias.pdf").string() });
    imported((desktop / "." / "real.pdf").string());
}

TEST_F(DocumentDrops, RefusalsAfterAdmissionUseThePathUp)
{
    std::filesystem::create_directories(desktop / "Folder");
    auto folder = (desktop / "Folder").string();
    auto empty = file("empty.pdf", "");
    auto large = file("large.bin");
    // 52,428,801 is 50 * 1024 * 1024 + 1, one byte over the limit. Resizing avoids writing that
    // much content.
    std::filesystem::resize_file(large, 52'428'801);
    auto theirs = file("theirs.pdf");
    drop({ folder, empty, large, theirs });

    EXPECT_EQ(import(folder), refused("validation", "Only regular files can be added to the vault"));
    EXPECT_EQ(import(empty), refused("validation", "Document is empty"));
    EXPECT_EQ(import(large), refused("validation", "Document exceeds the 50 MB limit"));
    EXPECT_EQ(import(theirs, 20), refused("validation", "Transaction belongs to another profile"));
    // The second try meets the guard's refusal instead of the first reason: the admission was
    // spent although nothing was imported.
    for (const auto& path : { folder, empty, large, theirs }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(import(path), refused("validation", NOT_DROPPED));
    }
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM documents"), 0);
    EXPECT_FALSE(std::filesystem::exists(data / "documents"));
}

TEST_F(DocumentDrops, LostSessionAnswersSessionLostAndThePathIsUsedUp)
{
    auto a = file("a.pdf");
    drop({ a });
    f.lose_session();
    EXPECT_EQ(import(a), session_lost());
    // The answer speaks of the session alone, yet the path is gone from the guard, so a new drop
    // is needed after unlocking.
    EXPECT_FALSE(f.dropped.consume(a));
}

TEST_F(DocumentDrops, DropLinesOfTheTestHostFeedTheGuard)
{
    auto a = file("a.pdf");
    auto& context = f.context();
    auto drop_line = json({ { "drop", { a } } }).dump();
    // Where drop lines are refused, the line counts as a request without a command, and the import
    // after it shows that its path was not admitted.
    EXPECT_EQ(commands::handle_request(context, drop_line, commands::DropLines::Refused),
        R"({"id":null,"ok":false,"error":"request has no command name"})");
    auto request = json(
        { { "id", 7 }, { "cmd", "create_document_from_path" }, { "args", { { "personId", 1 }, { "path", a } } } })
                       .dump();
    EXPECT_EQ(json::parse(*commands::handle_request(context, request))["error"]["message"], NOT_DROPPED);

    EXPECT_EQ(commands::handle_request(context, drop_line, commands::DropLines::Accepted), std::nullopt);
    auto answer = json::parse(*commands::handle_request(context, request));
    EXPECT_EQ(answer["id"], 7);
    EXPECT_EQ(answer["value"]["title"], "a.pdf");
}

// An application handle that lets a test change the file system between the admission of a dropped path and the
// reading of the file, where the command asks for the data folder.
class RacingApp final : public QuietApp {
public:
    RacingApp(std::filesystem::path data_dir, std::function<void()> meanwhile)
        : QuietApp(std::move(data_dir))
        , m_meanwhile(std::move(meanwhile))
    {
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override
    {
        m_meanwhile();
        return QuietApp::app_data_dir();
    }

private:
    std::function<void()> m_meanwhile;
};

// Mend: what is read is the file the guard admitted, not whatever the page's path names by the time of reading.
TEST_F(DocumentDrops, LinkSwappedAfterTheDropIsNotFollowed)
{
    auto receipt = file("receipt.pdf", "the receipt");
    auto private_file = file("private.txt", "not for the app");
    auto link = desktop / "scan.pdf";
    std::filesystem::create_symlink(receipt, link);
    drop({ link.string() });

    RacingApp app(data.path(), [&] {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(private_file, link);
    });
    // The context shares the fixture's state and guard, so the drop made above counts here; just
    // the application handle differs.
    commands::CommandContext context { f.state(), app, f.dropped };
    auto answer = json::parse(*commands::handle_request(context,
        json({ { "cmd", "create_document_from_path" }, { "args", { { "personId", 1 }, { "path", link } } } }).dump()));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    // The receipt has 11 bytes and the private file 15, so the size tells which of the two was
    // read.
    EXPECT_EQ(answer["value"]["size_bytes"], std::string("the receipt").size());
    EXPECT_EQ(answer["value"]["title"], "scan.pdf");
}

// Here the admitted file itself gives way to a link. The command does not follow it to the private
// file but fails with the system's text for ELOOP and stores no row.
TEST_F(DocumentDrops, AdmittedFileReplacedByALinkIsNotRead)
{
    auto receipt = file("receipt.pdf", "the receipt");
    auto private_file = file("private.txt", "not for the app");
    drop({ receipt });

    RacingApp app(data.path(), [&] {
        std::filesystem::remove(receipt);
        std::filesystem::create_symlink(private_file, receipt);
    });
    commands::CommandContext context { f.state(), app, f.dropped };
    auto answer = json::parse(*commands::handle_request(context,
        json({ { "cmd", "create_document_from_path" }, { "args", { { "personId", 1 }, { "path", receipt } } } })
            .dump()));
    EXPECT_EQ(answer["error"]["message"], "Cannot read the dropped file: Too many levels of symbolic links");
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM documents"), 0);
}

}
