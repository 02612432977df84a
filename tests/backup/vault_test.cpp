#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "backup/vault.hpp"
#include "db/migrations.hpp"
#include "repositories/settings_repo.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/fixed_clock.hpp"

namespace {

namespace fs = std::filesystem;

class VaultFixture : public DispatchFixture {
public:
    VaultFixture() { app.data_dir = data_dir(); }

    fs::path data_dir() const { return db_path().parent_path(); }
    fs::path documents() const { return data_dir() / "documents"; }
    fs::path chosen() const { return m_chosen.path(); }
    fs::path vault() const { return chosen() / "Tarnovelle Backup"; }
    fs::path legacy() const { return chosen() / "Pelorquine Backup"; }

    void add_document(const std::string& name, const std::string& content)
    {
        fs::create_directories(documents());
        test_files::write(documents() / name, content);
    }

    std::string refresh(const fs::path& destination)
    {
        nlohmann::json arguments = { { "destination", destination.string() } };
        return call("backup_vault_to_folder", arguments.dump());
    }

    std::string restore_from(const fs::path& source)
    {
        nlohmann::json arguments = { { "source", source.string() } };
        return call("restore_vault_from_folder", arguments.dump());
    }

    std::optional<std::string> setting(const std::string& key)
    {
        auto lock = state().lock();
        EXPECT_TRUE(lock);
        return settings_repo::get(lock->connection(), key).value();
    }

private:
    TempDir m_chosen;
};

std::string vault_answer(const fs::path& vault, int copied, int skipped, bool untouched)
{
    return R"({"ok":true,"value":{"destination":)" + nlohmann::json(vault.string()).dump() + R"(,"documents_copied":)"
        + std::to_string(copied) + R"(,"documents_skipped":)" + std::to_string(skipped)
        + R"(,"legacy_folder_untouched":)" + (untouched ? "true" : "false") + "}}";
}

TEST(VaultRefresh, FirstRefreshCopiesEverythingAndRecordsWhereAndWhen)
{
    VaultFixture fixture;
    FixedClock clock(2026, 12, 16, 7, 30, 0);
    fixture.add_document("aa.pdf", "first");
    fixture.add_document("bb.png", "second");
    fixture.add_document("cc", "third");
    fs::create_directories(fixture.documents() / "not-a-document");

    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 3, 0, false));
    EXPECT_TRUE(backup::verify_backup_file(fixture.vault() / "corvanest.db"));
    EXPECT_EQ(test_files::folder_contents(fixture.vault() / "documents"),
        (std::map<std::string, std::string> { { "aa.pdf", std::to_string(test_files::hash("first")) },
            { "bb.png", std::to_string(test_files::hash("second")) },
            { "cc", std::to_string(test_files::hash("third")) } }));
    // The chosen folder is recorded, not the vault folder inside it.
    EXPECT_EQ(fixture.setting("backup_destination"), fixture.chosen().string());
    EXPECT_EQ(fixture.setting("backup_last_at"), "2026-12-16 07:30:00");
    EXPECT_TRUE(fixture.app.events.empty());
}

TEST(VaultRefresh, LaterRefreshesCopyOnlyWhatTheVaultLacksAndNeverOverwrite)
{
    VaultFixture fixture;
    fixture.add_document("aa.pdf", "first");
    fixture.add_document("bb.png", "second");
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 2, 0, false));
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 2, false));

    fixture.add_document("cc.txt", "third");
    test_files::write(fixture.vault() / "documents" / "aa.pdf", "kept as the vault has it");
    fixture.exec("INSERT INTO persons (name) VALUES ('Newer')");
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 2, false));
    EXPECT_EQ(test_files::read(fixture.vault() / "documents" / "aa.pdf"), "kept as the vault has it");
    // The database copy itself is replaced by every refresh.
    EXPECT_EQ(
        candidates::count(fixture.vault() / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Newer'"), 1);
}

TEST(VaultRefresh, WithoutADocumentsFolderItStillCreatesTheVaultsOwn)
{
    VaultFixture fixture;
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 0, false));
    EXPECT_TRUE(fs::is_directory(fixture.vault() / "documents"));
    EXPECT_FALSE(fs::exists(fixture.documents()));
}

TEST(VaultRefresh, MovesAnOnlyLegacyFolderAndLeavesItWhenBothExist)
{
    {
        VaultFixture fixture;
        fixture.add_document("aa.pdf", "first");
        fixture.add_document("bb.pdf", "second");
        fs::create_directories(fixture.legacy() / "documents");
        test_files::write(fixture.legacy() / "documents" / "aa.pdf", "first");
        test_files::write(fixture.legacy() / "corvanest.db", "old copy");
        EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 1, false));
        EXPECT_FALSE(fs::exists(fixture.legacy()));
        EXPECT_TRUE(backup::verify_backup_file(fixture.vault() / "corvanest.db"));
    }
    {
        VaultFixture fixture;
        fixture.add_document("aa.pdf", "first");
        fs::create_directories(fixture.vault());
        fs::create_directories(fixture.legacy() / "documents");
        test_files::write(fixture.legacy() / "documents" / "zz.pdf", "legacy only");
        auto legacy_before = test_files::folder_contents(fixture.legacy() / "documents");
        EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 0, true));
        EXPECT_EQ(test_files::folder_contents(fixture.legacy() / "documents"), legacy_before);
        EXPECT_FALSE(fs::exists(fixture.vault() / "documents" / "zz.pdf"));
    }
}

TEST(VaultRefresh, SweepsLeftoversOfInterruptedRefreshesOnly)
{
    VaultFixture fixture;
    fs::create_directories(fixture.vault() / "documents");
    for (auto name : { "corvanest.db.tmp-123-0", "corvanest.db.tmp-9-17", "corvanest.db.tmp", "corvanest.db.tm-1-0" })
        test_files::write(fixture.vault() / name, "left over");
    test_files::write(fixture.vault() / "documents" / ".partial-aa.pdf-55-0", "half a document");
    fixture.add_document("aa.pdf", "whole document");

    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 0, false));
    EXPECT_FALSE(fs::exists(fixture.vault() / "corvanest.db.tmp-123-0"));
    EXPECT_FALSE(fs::exists(fixture.vault() / "corvanest.db.tmp-9-17"));
    EXPECT_TRUE(fs::exists(fixture.vault() / "corvanest.db.tmp"));
    EXPECT_TRUE(fs::exists(fixture.vault() / "corvanest.db.tm-1-0"));
    EXPECT_EQ(test_files::folder_contents(fixture.vault() / "documents"),
        (std::map<std::string, std::string> { { "aa.pdf", std::to_string(test_files::hash("whole document")) } }));
}

TEST(VaultRefresh, RefusalsWriteNoSetting)
{
    VaultFixture fixture;
    auto missing = fixture.chosen() / "unplugged drive";
    EXPECT_EQ(
        fixture.refresh(missing), refused("validation", "Backup destination does not exist: " + missing.string()));
    EXPECT_EQ(fixture.call("backup_vault_to_folder", R"({"destination":""})"),
        refused("validation", "Backup destination does not exist: "));

    // A file where the vault folder belongs.
    test_files::write(fixture.vault(), "in the way");
    auto answer = nlohmann::json::parse(fixture.refresh(fixture.chosen()));
    EXPECT_EQ(answer["error"]["kind"], "validation");
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Cannot create backup folder: ")) << answer;

    EXPECT_EQ(fixture.setting("backup_destination"), std::nullopt);
    EXPECT_EQ(fixture.setting("backup_last_at"), std::nullopt);
    fixture.lose_session();
    EXPECT_EQ(fixture.refresh(fixture.chosen()), session_lost());
}

TEST(VaultRestore, FindsTheVaultInTheChosenFolderItsVaultFolderOrItsLegacyFolder)
{
    struct Case {
        const char* name;
        std::string root;
    };
    for (const auto& c : std::vector<Case> { { "the chosen folder itself", "" },
             { "its vault folder", "Tarnovelle Backup" }, { "its legacy folder", "Pelorquine Backup" } }) {
        SCOPED_TRACE(c.name);
        VaultFixture fixture;
        auto root = c.root.empty() ? fixture.chosen() : fixture.chosen() / c.root;
        fs::create_directories(root);
        candidates::sound_snapshot(root / "corvanest.db", "From the vault");
        // A sound copy deeper down is not looked at when a nearer one exists.
        if (c.root.empty()) {
            fs::create_directories(fixture.vault());
            test_files::write(fixture.vault() / "corvanest.db", "");
        }
        auto located = backup::locate_vault_backup(fixture.chosen());
        ASSERT_TRUE(located) << located.error().debug_text();
        EXPECT_EQ(*located, root);

        EXPECT_EQ(fixture.restore_from(fixture.chosen()), R"({"ok":true,"value":null})");
        EXPECT_EQ(fixture.app.restarts, 1);
        EXPECT_EQ(fixture.query<std::int64_t>("SELECT count(*) FROM persons WHERE name = 'From the vault'"), 1);
        // No documents folder in the vault: none is made in the data folder either.
        EXPECT_FALSE(fs::exists(fixture.documents()));
        EXPECT_EQ(nlohmann::json::parse(fixture.call("list_backups"))["value"][0]["filename"].get<std::string>().substr(
                      0, 22),
            "corvanest_pre_restore_");
    }
}

TEST(VaultRestore, PutsMissingDocumentsBackFirstAndNeverOverwritesOne)
{
    VaultFixture fixture;
    fs::create_directories(fixture.vault() / "documents");
    candidates::sound_snapshot(fixture.vault() / "corvanest.db");
    test_files::write(fixture.vault() / "documents" / "aa.pdf", "vault copy of aa");
    test_files::write(fixture.vault() / "documents" / "bb.pdf", "vault copy of bb");
    fixture.add_document("aa.pdf", "live aa");

    auto root = backup::locate_vault_backup(fixture.chosen()).value();
    auto lock = fixture.state().lock();
    ASSERT_TRUE(lock);
    auto restored = backup::restore_vault(lock->connection(), root, fixture.documents());
    ASSERT_TRUE(restored) << restored.error().debug_text();
    EXPECT_EQ(*restored, 1u);
    EXPECT_EQ(test_files::read(fixture.documents() / "aa.pdf"), "live aa");
    EXPECT_EQ(test_files::read(fixture.documents() / "bb.pdf"), "vault copy of bb");
}

TEST(VaultRestore, RefusalsComeBeforeAnythingChanges)
{
    VaultFixture fixture;
    fixture.add_document("aa.pdf", "live aa");
    auto live_before = test_files::database_fingerprint(fixture.db_path());
    auto documents_before = test_files::folder_contents(fixture.documents());

    EXPECT_EQ(fixture.restore_from(fixture.chosen()),
        refused("not_found", "No Tarnovelle backup found in the selected folder"));

    fs::create_directories(fixture.vault() / "documents");
    test_files::write(fixture.vault() / "documents" / "bb.pdf", "vault bb");
    candidates::altered_snapshot(fixture.vault() / "corvanest.db",
        "INSERT INTO schema_version (version) VALUES (" + std::to_string(db::LATEST_SCHEMA_VERSION + 1) + ");");
    EXPECT_EQ(fixture.restore_from(fixture.chosen()),
        refused(
            "validation", "This backup was made by a newer version of the app. Update the app first, then restore."));

    EXPECT_EQ(test_files::database_fingerprint(fixture.db_path()), live_before);
    EXPECT_EQ(test_files::folder_contents(fixture.documents()), documents_before);
    EXPECT_FALSE(fs::exists(fixture.data_dir() / "backups"));
    EXPECT_EQ(fixture.app.restarts, 0);
}

TEST(PickFolder, AnswersTheChosenFolderOrNullWhenCancelled)
{
    VaultFixture fixture;
    EXPECT_EQ(fixture.call("pick_folder"), R"({"ok":true,"value":null})");
    fixture.app.picked_folder = fs::path("/media/usb/Backups \xE9t\xC3\xA9");
    EXPECT_EQ(fixture.call("pick_folder"), "{\"ok\":true,\"value\":\"/media/usb/Backups \xEF\xBF\xBDt\xC3\xA9\"}");
    // It never touches the database.
    fixture.lose_session();
    EXPECT_EQ(fixture.call("pick_folder"), "{\"ok\":true,\"value\":\"/media/usb/Backups \xEF\xBF\xBDt\xC3\xA9\"}");
}

}
