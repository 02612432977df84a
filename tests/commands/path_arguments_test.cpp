#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string HOLDS_NUL = "A path cannot contain a NUL character";

// The system ends a path at its first NUL byte: "{file}\0.txt" names the file itself while its text passes every
// test made on the text. Every command that takes a path refuses such a text before the file system sees it, even
// where what the path names before the NUL would have been acceptable.
TEST(PathArguments, APathHoldingANulIsRefusedByEveryCommandThatTakesOne)
{
    DispatchFixture f;
    TempDir outside;
    auto data_dir = f.db_path().parent_path();
    f.app.data_dir = data_dir;
    // What the parts before the NUL name: a dropped statement and receipt, a sound snapshot, a vault folder and a
    // destination folder.
    auto statement = outside / "afschrift.csv";
    auto receipt = outside / "receipt.pdf";
    test_files::write(statement, "a;b\n");
    test_files::write(receipt, "%PDF");
    candidates::sound_snapshot(outside / "snapshot.db");
    fs::create_directories(outside / "vault");
    candidates::sound_snapshot(outside / "vault" / "corvanest.db");
    fs::create_directories(outside / "destination");
    f.dropped.replace({ statement, receipt });
    auto with_nul
        = [](const fs::path& path, const std::string& tail) { return path.string() + std::string(1, '\0') + tail; };

    struct Case {
        std::string command;
        json arguments;
    };
    const std::vector<Case> cases = {
        { "read_file_text", { { "path", with_nul(statement, ".txt") } } },
        { "create_document_from_path", { { "personId", 1 }, { "path", with_nul(receipt, ".pdf") } } },
        { "restore_backup", { { "backupPath", with_nul(outside / "snapshot.db", ".db") } } },
        { "backup_vault_to_folder", { { "destination", with_nul(outside / "destination", "x") } } },
        { "restore_vault_from_folder", { { "source", with_nul(outside / "vault", "x") } } },
    };
    auto database_before = test_files::database_fingerprint(f.db_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(f.call(c.command, c.arguments.dump()), refused("validation", HOLDS_NUL));
    }
    EXPECT_EQ(test_files::database_fingerprint(f.db_path()), database_before);
    EXPECT_EQ(f.app.restarts, 0);
    EXPECT_TRUE(f.app.events.empty());
    EXPECT_TRUE(fs::is_empty(outside / "destination"));
    EXPECT_FALSE(fs::exists(data_dir / "backups"));
    EXPECT_FALSE(fs::exists(data_dir / "documents"));
    // The refusals used nothing up: the dropped receipt is still admitted once.
    EXPECT_EQ(answer_value(f.call("create_document_from_path",
                  json({ { "personId", 1 }, { "path", receipt.string() } }).dump()))["title"],
        "receipt.pdf");
}

}
