#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/vault.hpp"
#include "support/crashing_file_system.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "update/installer.hpp"

namespace {

namespace fs = std::filesystem;
using Flush = CrashingFileSystem::Flush;

enum class After { Survives, Lost };

const char* after_text(After after)
{
    return after == After::Survives ? "survives" : "lost";
}

std::ostream& operator<<(std::ostream& out, After after)
{
    return out << after_text(after);
}

// A data folder with one document in it behind the real dispatcher, and a folder of the user's with an earlier
// export and the installed program in it. The database's own folder is never watched: its files are the database
// library's to flush.
struct Scene {
    Scene()
    {
        test_files::write(out / "transactions.csv", "an earlier export\n");
        test_files::write(executable(), "the old program");
        fs::permissions(executable(), fs::perms(0755));
        f.app.save_path = out / "transactions.csv";
        auto receipt = f.call("create_document",
            R"({"personId":1,"title":"Receipt","originalFilename":"receipt.pdf","mimeType":"application/pdf","bytes":[37,80,68,70]})");
        EXPECT_TRUE(nlohmann::json::parse(receipt)["ok"].get<bool>()) << receipt;
    }

    fs::path documents() const { return f.data_dir() / "documents"; }
    fs::path vault() const { return out / std::string(backup::VAULT_FOLDER); }
    fs::path executable() const { return out / "tarnovelle"; }
    // The content file of the documents in the order they were made: the receipt first.
    fs::path stored_document(std::size_t index)
    {
        return documents() / f.texts("SELECT stored_filename FROM documents ORDER BY id").at(index);
    }

    std::vector<fs::path> watched() const
    {
        return { out.path(), documents(), f.backups(), vault(), vault() / "documents" };
    }

    TempDir out;
    DataFolderFixture f;
};

std::span<const std::uint8_t> text_bytes(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// One durable write the application makes, and whether what it wrote survives a crash right after it returned when
// one kind of flush is left out. With every flush it always does.
struct DurableWrite {
    const char* name;
    // Makes the write; answers the files that must then hold what they hold now.
    std::function<std::vector<fs::path>(Scene&)> write;
    After without_file_flush;
    After without_folder_flush;
};

const std::vector<DurableWrite> DURABLE_WRITES = {
    { "an export over an earlier one",
        [](Scene& scene) -> std::vector<fs::path> {
            auto answer = answer_value(scene.f.call("export_transactions_csv_to_file", R"({"personId":1})"));
            return { answer.get<std::string>() };
        },
        After::Lost, After::Lost },
    { "a document's content file",
        [](Scene& scene) -> std::vector<fs::path> {
            answer_value(scene.f.call("create_document",
                R"({"personId":1,"title":"Contract","originalFilename":"contract.txt","mimeType":"text/plain","bytes":[104,105]})"));
            return { scene.stored_document(1) };
        },
        After::Lost, After::Lost },
    // The database library writes the snapshot's content into a file of ours, which we flush and name.
    { "a snapshot",
        [](Scene& scene) -> std::vector<fs::path> {
            return { answer_value(scene.f.call("create_backup"))["path"].get<std::string>() };
        },
        After::Lost, After::Lost },
    { "the vault's copies of the database and of a document",
        [](Scene& scene) -> std::vector<fs::path> {
            nlohmann::json arguments = { { "destination", scene.out.path().string() } };
            answer_value(scene.f.call("backup_vault_to_folder", arguments.dump()));
            return { scene.vault() / std::string(backup::DATABASE_FILE),
                scene.vault() / "documents" / scene.stored_document(0).filename() };
        },
        After::Lost, After::Lost },
    { "an update installed whole",
        [](Scene& scene) -> std::vector<fs::path> {
            auto staged = update::StagedExecutable::create(scene.executable());
            EXPECT_TRUE(staged && staged->commit(text_bytes("the new program")));
            return { scene.executable() };
        },
        After::Lost, After::Lost },
    { "an update installed piece by piece",
        [](Scene& scene) -> std::vector<fs::path> {
            auto staged = update::StagedExecutable::create(scene.executable());
            EXPECT_TRUE(staged && staged->append(text_bytes("the new ")) && staged->append(text_bytes("program")));
            EXPECT_TRUE(staged->check_written([](std::span<const std::uint8_t>) -> Result<void> { return {}; }));
            EXPECT_TRUE(staged->install_written());
            return { scene.executable() };
        },
        After::Lost, After::Lost },
};

struct Omission {
    const char* name;
    std::optional<Flush> skipped;
};

// Each write's files survive a crash right after the call returned; and the test sees every flush they rely on, for
// leaving that flush out loses them.
TEST(DurableFiles, SurviveACrashRightAfterTheCallOnlyWithTheirFlushes)
{
    const Omission omissions[]
        = { { "every flush", std::nullopt }, { "no file flush", Flush::File }, { "no folder flush", Flush::Folder } };
    std::printf("%-54s %-16s %-16s %s\n", "write", omissions[0].name, omissions[1].name, omissions[2].name);
    for (const DurableWrite& write : DURABLE_WRITES) {
        std::printf("%-54s", write.name);
        for (const Omission& omission : omissions) {
            SCOPED_TRACE(std::string(write.name) + ", " + omission.name);
            Scene scene;
            CrashingFileSystem files;
            files::FileSystemInUse in_use(files);
            for (const auto& folder : scene.watched())
                files.watch(folder);
            if (omission.skipped)
                files.skip(*omission.skipped);

            std::vector<fs::path> written = write.write(scene);
            std::vector<std::string> before;
            for (const auto& path : written) {
                before.push_back(test_files::read(path));
                ASSERT_FALSE(before.back().empty()) << path;
            }
            files.crash();

            After after = After::Survives;
            for (std::size_t i = 0; i < written.size(); ++i) {
                if (!fs::exists(written[i]) || test_files::read(written[i]) != before[i])
                    after = After::Lost;
            }
            After expected = !omission.skipped     ? After::Survives
                : *omission.skipped == Flush::File ? write.without_file_flush
                                                   : write.without_folder_flush;
            EXPECT_EQ(after, expected);
            std::printf(" %-16s", after_text(after));
        }
        std::printf("\n");
    }
}

}
