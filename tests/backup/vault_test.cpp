/*
 * Runs refreshes and restores of a vault folder on temporary folders and compares the answers,
 * files, modes and recorded settings with the expected ones. A fixture pairs a live data folder
 * with a separate chosen folder: a refresh copies the database and documents into a vault folder
 * inside the chosen one, a restore finds such a vault and brings it back. Tests mostly go through
 * the commands and compare the whole JSON answer. Where the number of restored documents matters,
 * they call the restore function directly under the state lock, since the command answers null.
 * Restarts are only counted, so a test can still query the database after a restore.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "backup/vault.hpp"
#include "db/migrations.hpp"
#include "files/atomic_file.hpp"
#include "repositories/settings_repo.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/fixed_clock.hpp"

namespace {

namespace fs = std::filesystem;

// Joins the live data folder of the base class to a second temporary folder that plays the part of
// the place the user picked. The path helpers only compute paths and create nothing, so a test
// decides which of the folders exist before a command runs.
class VaultFixture : public DataFolderFixture {
public:
    // Absent until add_document() or a restore makes it. Some tests rely on that to show that a
    // refresh or a restore without documents leaves none behind.
    fs::path documents() const { return data_dir() / "documents"; }
    fs::path chosen() const { return m_chosen.path(); }
    // The folder a refresh creates inside the chosen one. The name must match the application's
    // exactly, as the answers and lookups are compared with this path.
    fs::path vault() const { return chosen() / "Tarnovelle Backup"; }
    // The older folder name: a refresh renames it to vault() when that one does not exist, and a
    // restore still accepts it as a source.
    fs::path legacy() const { return chosen() / "Pelorquine Backup"; }

    // Makes the live documents folder on first use, then writes the file straight to disk without
    // going through a command.
    void add_document(const std::string& name, const std::string& content)
    {
        fs::create_directories(documents());
        test_files::write(documents() / name, content);
    }

    // Takes the chosen folder, not the vault inside it; the command adds the vault folder's name
    // itself. The JSON library builds the arguments, so quotes or backslashes in a path are
    // escaped correctly.
    std::string refresh(const fs::path& destination)
    {
        nlohmann::json arguments = { { "destination", destination.string() } };
        return call("backup_vault_to_folder", arguments.dump());
    }

    // The source is likewise the folder the user picks: the command looks for the vault in it, so
    // tests pass chosen() whichever layout they have set up.
    std::string restore_from(const fs::path& source)
    {
        nlohmann::json arguments = { { "source", source.string() } };
        return call("restore_vault_from_folder", arguments.dump());
    }

    // Reads the stored value directly from the repository while holding the state lock, and gives
    // an empty optional for a key that was never written. The lock must be obtainable, so call it
    // before lose_session().
    std::optional<std::string> setting(const std::string& key)
    {
        auto lock = state().lock();
        EXPECT_TRUE(lock);
        return settings_repo::get(lock->connection(), key).value();
    }

private:
    // Lies apart from the data folder, so that files found here were put there by the test or by a
    // refresh, never by the live application data.
    TempDir m_chosen;
};

// Builds the exact text of a successful refresh answer, so key order and spacing are checked along
// with the values. The path goes through the JSON library to gain its quotes and escapes. Counts
// of 3 and 0 with false give an answer ending in
// "documents_copied":3,"documents_skipped":0,"legacy_folder_untouched":false and two closing
// braces.
std::string vault_answer(const fs::path& vault, int copied, int skipped, bool untouched)
{
    return R"({"ok":true,"value":{"destination":)" + nlohmann::json(vault.string()).dump() + R"(,"documents_copied":)"
        + std::to_string(copied) + R"(,"documents_skipped":)" + std::to_string(skipped)
        + R"(,"legacy_folder_untouched":)" + (untouched ? "true" : "false") + "}}";
}

TEST(VaultRefresh, FirstRefreshCopiesEverythingAndRecordsWhereAndWhen)
{
    VaultFixture fixture;
    // Fixed before the refresh, because the time it records is compared to the second further
    // down.
    FixedClock clock(2026, 12, 16, 7, 30, 0);
    fixture.add_document("aa.pdf", "first");
    fixture.add_document("bb.png", "second");
    fixture.add_document("cc", "third");
    // A folder among the documents is neither copied nor counted: the answer says 3 copied and 0
    // skipped, and the vault's documents hold three files and no folder entry.
    fs::create_directories(fixture.documents() / "not-a-document");

    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 3, 0, false));
    EXPECT_TRUE(backup::verify_backup_file(fixture.vault() / "corvanest.db"));
    // The copy is an ordinary database file: opening it to check it leaves no log beside it.
    std::vector<std::string> names;
    // Lists whatever lies in the vault rather than probing for known names, so a stray log or
    // temporary file would fail the comparison too.
    for (const auto& entry : fs::directory_iterator(fixture.vault()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no particular order, so they are sorted before
    // being compared.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "corvanest.db", "documents" }));
    EXPECT_EQ(test_files::folder_contents(fixture.vault() / "documents"),
        (std::map<std::string, std::string> { { "aa.pdf", std::to_string(test_files::hash("first")) },
            { "bb.png", std::to_string(test_files::hash("second")) },
            { "cc", std::to_string(test_files::hash("third")) } }));
    // The chosen folder is recorded, not the vault folder inside it.
    EXPECT_EQ(fixture.setting("backup_destination"), fixture.chosen().string());
    // The fixed clock's moment as text: 7, 30, 0 on 16 December 2026 becomes 07:30:00, with padded
    // digits.
    EXPECT_EQ(fixture.setting("backup_last_at"), "2026-12-16 07:30:00");
    EXPECT_TRUE(fixture.app.events.empty());
}

// A copy that no longer matches its document in size or time was changed in the vault: it is replaced, not kept.
TEST(VaultRefresh, LaterRefreshesCopyWhatTheVaultLacksOrHoldsChanged)
{
    VaultFixture fixture;
    fixture.add_document("aa.pdf", "first");
    fixture.add_document("bb.png", "second");
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 2, 0, false));
    // With nothing changed, both documents move from the copied count to the skipped one.
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 2, false));

    fixture.add_document("cc.txt", "third");
    // The live file has 5 bytes and this text has 20, so the sizes differ whatever the two
    // modification times are.
    test_files::write(fixture.vault() / "documents" / "aa.pdf", "changed in the vault");
    fixture.exec("INSERT INTO persons (name) VALUES ('Newer')");
    // Two copied are the new cc.txt and the altered aa.pdf; the one skipped is bb.png, which still
    // matches.
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 2, 1, false));
    EXPECT_EQ(test_files::read(fixture.vault() / "documents" / "aa.pdf"), "first");
    // The database copy itself is replaced by every refresh that finds the database changed.
    EXPECT_EQ(
        candidates::count(fixture.vault() / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Newer'"), 1);
}

// The copy's file as placed, none when it is absent: a refresh that copies the database puts a new file there,
// made while the one before it still lies there.
std::optional<std::pair<ino_t, std::int64_t>> placed_copy(const fs::path& copy)
{
    // lstat describes the entry itself, so a link put in the copy's place would be seen as a link
    // and not as the file it points to.
    struct stat details { };
    if (lstat(copy.c_str(), &details) != 0)
        return std::nullopt;
    // Seconds and nanoseconds are joined in one 64-bit number: 2 s and 5 ns give 2000000005. The
    // LL suffix keeps the product in 64 bits.
    return std::pair { details.st_ino, details.st_mtim.tv_sec * 1'000'000'000LL + details.st_mtim.tv_nsec };
}

// The answer does not tell whether the database was copied, and without documents it is the same
// for every refresh here. The inode number and modification time of the copy show it instead:
// unchanged means left alone, a new inode means written again.
TEST(VaultRefresh, CopiesTheDatabaseOnlyWhenItOrTheCopyChanged)
{
    VaultFixture fixture;
    auto copy = fixture.vault() / "corvanest.db";
    ASSERT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 0, false));
    auto first = placed_copy(copy);
    ASSERT_TRUE(first);

    // Nothing changed but the refresh's own record: the copy stays, and so it does again after this refresh.
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 0, false));
    EXPECT_EQ(placed_copy(copy), first);
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 0, false));
    EXPECT_EQ(placed_copy(copy), first);

    // One way to make the copy out of date. The person is a name that the new copy must contain,
    // or null when the change adds no row to look for.
    struct Change {
        const char* what;
        std::function<void()> make;
        const char* person;
    };
    // The changes run in this order on one fixture. The refresh after each brings the copy up to
    // date again, so the next change is the only reason for the next copy.
    const Change changes[] = {
        { "a write through the commands",
            [&] { ASSERT_EQ(fixture.call("update_setting", R"({"key":"language","value":"en"})"), ok("null")); },
            nullptr },
        { "a write on the connection", [&] { fixture.exec("INSERT INTO persons (name) VALUES ('Later')"); }, "Later" },
        { "the copy replaced by another file",
            [&] {
                // The bytes stay identical and only the file itself is another one, so a
                // comparison of contents alone would not notice it. Copying to a second name first
                // and renaming over the target gives the path a new inode.
                fs::copy_file(copy, fixture.chosen() / "older.db");
                fs::rename(fixture.chosen() / "older.db", copy);
            },
            nullptr },
        { "the copy removed", [&] { fs::remove(copy); }, nullptr },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        // Taken after the change, not before it. In the replacement case the swapped-in file
        // already has an inode of its own, and the refresh must put yet another one there.
        auto before = placed_copy(copy);
        EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 0, false));
        auto after = placed_copy(copy);
        ASSERT_TRUE(after);
        // Empty in the case where the copy was removed. There is no old inode to compare then, and
        // the existence of the new copy is the whole proof.
        if (before) {
            EXPECT_NE(after->first, before->first);
        }
        EXPECT_TRUE(backup::verify_backup_file(copy));
        if (change.person) {
            EXPECT_EQ(candidates::count(
                          copy, std::string("SELECT count(*) FROM persons WHERE name = '") + change.person + "'"),
                1);
        }
    }
}

// The vault gets its full layout even when there is nothing to put in it, while the live side is
// left as it was: a refresh only reads there.
TEST(VaultRefresh, WithoutADocumentsFolderItStillCreatesTheVaultsOwn)
{
    VaultFixture fixture;
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 0, false));
    EXPECT_TRUE(fs::is_directory(fixture.vault() / "documents"));
    EXPECT_FALSE(fs::exists(fixture.documents()));
}

// Each block has its own fixture and so starts from an empty chosen folder. The first has the
// legacy folder alone, which takes the new name with its contents; the second has both, and the
// legacy one is reported as untouched.
TEST(VaultRefresh, MovesAnOnlyLegacyFolderAndLeavesItWhenBothExist)
{
    {
        VaultFixture fixture;
        fixture.add_document("aa.pdf", "first");
        fixture.add_document("bb.pdf", "second");
        fs::create_directories(fixture.legacy() / "documents");
        test_files::write(fixture.legacy() / "documents" / "aa.pdf", "first");
        // A refresh keeps a copy only if size and time both match. Both files hold the 5 bytes of
        // "first", and this line makes the times equal, so the moved aa.pdf is skipped and only
        // bb.pdf copied: 1 and 1. Without it the counts could be 2 and 0.
        fs::last_write_time(
            fixture.legacy() / "documents" / "aa.pdf", fs::last_write_time(fixture.documents() / "aa.pdf"));
        // Plain text, no database, so the check of the vault's copy below passes only if the
        // refresh replaced what came along with the move.
        test_files::write(fixture.legacy() / "corvanest.db", "old copy");
        EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 1, false));
        EXPECT_FALSE(fs::exists(fixture.legacy()));
        EXPECT_TRUE(backup::verify_backup_file(fixture.vault() / "corvanest.db"));
    }
    {
        VaultFixture fixture;
        fixture.add_document("aa.pdf", "first");
        // An empty vault folder is enough to count as existing and to stop the move.
        fs::create_directories(fixture.vault());
        fs::create_directories(fixture.legacy() / "documents");
        test_files::write(fixture.legacy() / "documents" / "zz.pdf", "legacy only");
        auto legacy_before = test_files::folder_contents(fixture.legacy() / "documents");
        EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 0, true));
        EXPECT_EQ(test_files::folder_contents(fixture.legacy() / "documents"), legacy_before);
        // The two folders are not merged: a document held only by the legacy folder stays there.
        EXPECT_FALSE(fs::exists(fixture.vault() / "documents" / "zz.pdf"));
    }
}

TEST(VaultRefresh, SweepsLeftoversOfInterruptedRefreshesOnly)
{
    VaultFixture fixture;
    fs::create_directories(fixture.vault() / "documents");
    // Two names end in two numbers after "tmp-" and are swept. The other two only resemble them,
    // one lacking the numbers and one the letter p, and must survive, as the sweep may not remove
    // files it did not make.
    for (auto name : { "corvanest.db.tmp-123-0", "corvanest.db.tmp-9-17", "corvanest.db.tmp", "corvanest.db.tm-1-0" })
        test_files::write(fixture.vault() / name, "left over");
    // Half-written documents are swept as well. The exact listing of the folder at the end would
    // show this one if it stayed.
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

// Document copies are durable writes like every other: their temporary names come from the process's one counter,
// and a document that the vault holds already is not written again.
TEST(VaultRefresh, DocumentCopiesAreDurableWrites)
{
    VaultFixture fixture;
    fixture.add_document("aa.pdf", "first");
    fixture.add_document("bb.pdf", "second");
    // The counter belongs to the whole process and may have been moved by earlier tests, so only
    // its growth is compared, never its value.
    std::uint64_t before = files::detail::peek_atomic_save_counter();
    // The database copy and each document: three durable writes, and none when nothing changed.
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 2, 0, false));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + 3);
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 0, 2, false));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + 3);
}

// The vault holds the household's finances: its folders and copies are the user's alone, also when an earlier
// release made the vault readable by everyone or the live file has a looser mode. The folder the user chose keeps
// its own mode.
TEST(VaultRefresh, TheVaultIsPrivateAndTheChosenFolderKeepsItsMode)
{
    VaultFixture fixture;
    fixture.add_document("aa.pdf", "first");
    fs::permissions(fixture.documents() / "aa.pdf", fs::perms(0644));
    fs::permissions(fixture.chosen(), fs::perms(0755));
    // The vault is laid out beforehand with looser modes, so the refresh has to tighten folders
    // that exist and not merely create new ones privately.
    fs::create_directories(fixture.vault() / "documents");
    fs::permissions(fixture.vault(), fs::perms(0755));
    fs::permissions(fixture.vault() / "documents", fs::perms(0775));
    // A pipe in the documents folder is no document, and is not waited on.
    ASSERT_EQ(mkfifo((fixture.documents() / "bb.pdf").c_str(), 0600), 0);

    // The pipe is in neither count: one document copied, none skipped.
    EXPECT_EQ(fixture.refresh(fixture.chosen()), vault_answer(fixture.vault(), 1, 0, false));
    EXPECT_EQ(fs::status(fixture.chosen()).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(fixture.vault()).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(fixture.vault() / "documents").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(fixture.vault() / "corvanest.db").permissions(), fs::perms(0600));
    EXPECT_EQ(fs::status(fixture.vault() / "documents" / "aa.pdf").permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists(fixture.vault() / "documents" / "bb.pdf"));
}

// A refusal must leave no trace of a destination or a time, or the application would show a backup
// that was never made. The cases run from a missing folder and an empty path to a vault that
// cannot be created.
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
    // Only the start of the message is compared, as the text after the colon is not fixed by this
    // test.
    auto answer = nlohmann::json::parse(fixture.refresh(fixture.chosen()));
    EXPECT_EQ(answer["error"]["kind"], "validation");
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Cannot create backup folder: ")) << answer;

    // Both settings are read while the session is still good, since reading them needs the lock
    // that the next step spoils.
    EXPECT_EQ(fixture.setting("backup_destination"), std::nullopt);
    EXPECT_EQ(fixture.setting("backup_last_at"), std::nullopt);
    fixture.lose_session();
    EXPECT_EQ(fixture.refresh(fixture.chosen()), session_lost());
}

TEST(VaultRestore, FindsTheVaultInTheChosenFolderItsVaultFolderOrItsLegacyFolder)
{
    // The root is the folder, relative to the chosen one, that holds the vault's database; empty
    // means the chosen folder itself.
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
            // An empty file takes the place of the copy in the nested vault folder. Had the search
            // preferred that folder, the located root would be the wrong one and the restore would
            // not bring back the expected person.
            fs::create_directories(fixture.vault());
            test_files::write(fixture.vault() / "corvanest.db", "");
        }
        auto located = backup::locate_vault_backup(fixture.chosen());
        ASSERT_TRUE(located) << located.error().debug_text();
        EXPECT_EQ(*located, root);

        EXPECT_EQ(fixture.restore_from(fixture.chosen()), R"({"ok":true,"value":null})");
        EXPECT_EQ(fixture.app.restarts, 1);
        // The row exists only in the vault's copy, so finding it through the live database proves
        // that the contents were really exchanged.
        EXPECT_EQ(fixture.query<std::int64_t>("SELECT count(*) FROM persons WHERE name = 'From the vault'"), 1);
        // No documents folder in the vault: none is made in the data folder either.
        EXPECT_FALSE(fs::exists(fixture.documents()));
        // The restore leaves a safety copy of the previous database, the sole snapshot in this new
        // fixture. No clock is fixed here, so only the 22 characters before the timestamp are
        // compared: 9 for the first word, 11 for "pre_restore" and 2 underscores.
        EXPECT_EQ(nlohmann::json::parse(fixture.call("list_backups"))["value"][0]["filename"].get<std::string>().substr(
                      0, 22),
            "corvanest_pre_restore_");
    }
}

// aa.pdf exists on both sides with different contents and bb.pdf only in the vault. The live
// aa.pdf wins, and the result of 1 counts only the document actually written.
TEST(VaultRestore, PutsMissingDocumentsBackFirstAndNeverOverwritesOne)
{
    VaultFixture fixture;
    fs::create_directories(fixture.vault() / "documents");
    candidates::sound_snapshot(fixture.vault() / "corvanest.db");
    test_files::write(fixture.vault() / "documents" / "aa.pdf", "vault copy of aa");
    test_files::write(fixture.vault() / "documents" / "bb.pdf", "vault copy of bb");
    fixture.add_document("aa.pdf", "live aa");

    auto root = backup::locate_vault_backup(fixture.chosen()).value();
    // The restore works on the state's own connection, so the lock is held for as long as that
    // connection is in use.
    auto lock = fixture.state().lock();
    ASSERT_TRUE(lock);
    auto restored = backup::restore_vault(lock->connection(), root, fixture.documents());
    ASSERT_TRUE(restored) << restored.error().debug_text();
    EXPECT_EQ(*restored, 1u);
    EXPECT_EQ(test_files::read(fixture.documents() / "aa.pdf"), "live aa");
    EXPECT_EQ(test_files::read(fixture.documents() / "bb.pdf"), "vault copy of bb");
}

// Someone who can write to the vault's folder (a shared drive, a stick) must not be able to bring other files of
// this machine into the documents folder: only regular files are restored, links and pipes are skipped with a
// warning, and every restored copy is the user's alone, whatever the mode of the vault's file.
TEST(VaultRestore, CopiesRegularFilesOnlyAndMakesThemPrivate)
{
    VaultFixture fixture;
    TempDir elsewhere;
    auto secret = elsewhere / "shadow";
    test_files::write(secret, "the machine's secrets");
    auto vault_documents = fixture.vault() / "documents";
    fs::create_directories(vault_documents);
    candidates::sound_snapshot(fixture.vault() / "corvanest.db");
    test_files::write(vault_documents / "aa.pdf", "vault copy of aa");
    fs::permissions(vault_documents / "aa.pdf", fs::perms(0644));
    fs::create_symlink(secret, vault_documents / "bb.pdf");
    // This link stays inside the vault and points to a document that is itself restored, yet it is
    // skipped too: what counts is the kind of the entry, not where it leads.
    fs::create_symlink(vault_documents / "aa.pdf", vault_documents / "cc.pdf");
    fs::create_directory_symlink(elsewhere.path(), vault_documents / "dd");
    ASSERT_EQ(mkfifo((vault_documents / "ee.pdf").c_str(), 0600), 0);

    // Started before the restore, because the skipped entries are reported on standard error and
    // nowhere in the result.
    testing::internal::CaptureStderr();
    auto root = backup::locate_vault_backup(fixture.chosen()).value();
    // The lambda gives the lock back as soon as the result is there. It returns a value, so it
    // uses EXPECT_TRUE: the fatal ASSERT macros compile only in functions returning void.
    auto restored = [&] {
        auto lock = fixture.state().lock();
        EXPECT_TRUE(lock);
        return backup::restore_vault(lock->connection(), root, fixture.documents());
    }();
    std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(restored) << restored.error().debug_text();
    EXPECT_EQ(*restored, 1u);
    EXPECT_EQ(test_files::folder_contents(fixture.documents()),
        (std::map<std::string, std::string> { { "aa.pdf", std::to_string(test_files::hash("vault copy of aa")) } }));
    EXPECT_EQ(fs::status(fixture.documents() / "aa.pdf").permissions(), fs::perms(0600));
    // No live documents folder existed before, so this is the mode the restore itself gave to the
    // one it made.
    EXPECT_EQ(fs::status(fixture.documents()).permissions(), fs::perms(0700));
    for (const char* skipped : { "bb.pdf", "cc.pdf", "dd", "ee.pdf" }) {
        SCOPED_TRACE(skipped);
        // Each warning is searched for separately, since entries may be visited in any order. The
        // line break at the end makes sure that the path is complete and not just the beginning of
        // a longer one.
        EXPECT_NE(warnings.find("Warning: a backup document that is not a regular file was skipped: "
                      + (vault_documents / skipped).string() + "\n"),
            std::string::npos)
            << warnings;
    }
}

// Here the folder itself is the link, not an entry in it. The database is still restored and the
// restart requested; only the documents are left out, with this one warning and no others on
// standard error.
TEST(VaultRestore, ADocumentsFolderThatIsALinkIsNotFollowed)
{
    VaultFixture fixture;
    TempDir elsewhere;
    test_files::write(elsewhere / "passwd", "root:x:0:0");
    fs::create_directories(fixture.vault());
    candidates::sound_snapshot(fixture.vault() / "corvanest.db");
    fs::create_directory_symlink(elsewhere.path(), fixture.vault() / "documents");

    testing::internal::CaptureStderr();
    EXPECT_EQ(fixture.restore_from(fixture.chosen()), R"({"ok":true,"value":null})");
    std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fixture.app.restarts, 1);
    EXPECT_FALSE(fs::exists(fixture.documents()));
    EXPECT_EQ(warnings,
        "Warning: the backup's documents folder is a link and was not restored: "
            + (fixture.vault() / "documents").string() + "\n");
}

TEST(VaultRestore, RefusalsComeBeforeAnythingChanges)
{
    VaultFixture fixture;
    fixture.add_document("aa.pdf", "live aa");
    // The state before both attempts; the comparisons at the end cover the missing vault and the
    // too new one together.
    auto live_before = test_files::database_fingerprint(fixture.db_path());
    auto documents_before = test_files::folder_contents(fixture.documents());

    EXPECT_EQ(fixture.restore_from(fixture.chosen()),
        refused("not_found", "No Tarnovelle backup found in the selected folder"));

    fs::create_directories(fixture.vault() / "documents");
    // A document the live folder lacks, so it would turn up there if documents were put back
    // before the database copy had been checked.
    test_files::write(fixture.vault() / "documents" / "bb.pdf", "vault bb");
    // One version above the highest this build knows, which is the smallest step that counts as
    // newer: with 12 as the latest it would be 13.
    candidates::altered_snapshot(fixture.vault() / "corvanest.db",
        "INSERT INTO schema_version (version) VALUES (" + std::to_string(db::LATEST_SCHEMA_VERSION + 1) + ");");
    EXPECT_EQ(fixture.restore_from(fixture.chosen()),
        refused(
            "validation", "This backup was made by a newer version of the app. Update the app first, then restore."));

    EXPECT_EQ(test_files::database_fingerprint(fixture.db_path()), live_before);
    EXPECT_EQ(test_files::folder_contents(fixture.documents()), documents_before);
    // No backups folder means that the refusal came even before the safety copy that a restore
    // makes of the live database.
    EXPECT_FALSE(fs::exists(fixture.data_dir() / "backups"));
    EXPECT_EQ(fixture.app.restarts, 0);
}

// The vault's copy passes the same checks as a snapshot: a copy that is not a regular file is refused without
// being opened (a FIFO would wait for a writer for ever), and a copy with objects of its own is not ours.
TEST(VaultRestore, RefusesACopyThatIsNoRegularFileOrHoldsWhatTheAppNeverMade)
{
    // One unacceptable copy: a function that creates it at the given path, and the message that
    // must refuse it. The two messages differ because the pipe is turned away unread, while the
    // other is a readable database with the wrong contents.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        { "a FIFO", candidates::fifo, "Selected file is not a readable database" },
        { "an added trigger",
            [](const fs::path& p) {
                // The trigger's body changes nothing. Its mere presence in an otherwise sound
                // snapshot is enough for a refusal.
                candidates::altered_snapshot(
                    p, "CREATE TRIGGER persons_seen AFTER INSERT ON persons BEGIN SELECT 1; END;");
            },
            "Selected file is not a valid Tarnovelle backup" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        VaultFixture fixture;
        fixture.add_document("aa.pdf", "live aa");
        auto live_before = test_files::database_fingerprint(fixture.db_path());
        auto documents_before = test_files::folder_contents(fixture.documents());
        fs::create_directories(fixture.vault() / "documents");
        test_files::write(fixture.vault() / "documents" / "bb.pdf", "vault bb");
        // Comes after the vault folders are made, since the function only creates the file and
        // needs its folder to exist.
        test_case.make(fixture.vault() / "corvanest.db");

        EXPECT_EQ(fixture.restore_from(fixture.chosen()), refused("validation", test_case.message));
        EXPECT_EQ(test_files::database_fingerprint(fixture.db_path()), live_before);
        EXPECT_EQ(test_files::folder_contents(fixture.documents()), documents_before);
        EXPECT_FALSE(fs::exists(fixture.data_dir() / "backups"));
        EXPECT_EQ(fixture.app.restarts, 0);
    }
}

// With no picked folder set, the fixture's app behaves like a cancelled dialog and the answer is
// null, which is a success and not an error.
TEST(PickFolder, AnswersTheChosenFolderOrNullWhenCancelled)
{
    VaultFixture fixture;
    EXPECT_EQ(fixture.call("pick_folder"), R"({"ok":true,"value":null})");
    // The first accented letter is the single byte E9, which is not valid UTF-8 before a "t"; the
    // last is the valid pair C3 A9. In the answer the lone byte becomes the replacement character
    // EF BF BD and the pair stays as it is.
    fixture.app.picked_folder = fs::path("/media/usb/Backups \xE9t\xC3\xA9");
    EXPECT_EQ(fixture.call("pick_folder"), "{\"ok\":true,\"value\":\"/media/usb/Backups \xEF\xBF\xBDt\xC3\xA9\"}");
    // It never touches the database.
    fixture.lose_session();
    EXPECT_EQ(fixture.call("pick_folder"), "{\"ok\":true,\"value\":\"/media/usb/Backups \xEF\xBF\xBDt\xC3\xA9\"}");
}

}
