/*
 * Checks that a save puts the complete content under its target name, or fails and leaves the
 * folder as it was, without a temporary file in either case. Underneath, a DurableFile is created
 * under a temporary name, written, and then committed onto its target; if it is destroyed before
 * that, its file goes too. Temporary names carry the process id and a counter shared by the whole
 * process. The tests therefore read the counter first and count from there, which holds as long as
 * no other save runs in between.
 */
#include "files/atomic_file.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/file_modes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The span does not own its bytes: the text has to outlive the call it is passed to.
std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// A file that cannot be opened also reads as an empty string, so a test expecting "" needs
// names_in() to show that the file exists.
std::string read_file(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// Directory order is unspecified, hence the sorted set. Names with a leading dot are listed as
// well, so a forgotten temporary file shows up; subfolders are listed but not entered.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Has to spell the name exactly as the save does, or the tests would block names that no save
// tries. With process id 4321 and counter 7 it ends in "4321-7.tmp".
std::string temporary_name(std::uint64_t counter)
{
    return ".tarnovelle-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter) + ".tmp";
}

std::string save_error(int error_number)
{
    return "Could not save the file: " + std::generic_category().message(error_number);
}

// A failed ASSERT leaves this helper but not the test that called it. It keeps error() from being
// read on a result that holds a value.
void expect_validation(const Result<void>& result, const std::string& message)
{
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppError::Kind::Validation);
    EXPECT_EQ(result.error().message(), message);
}

TEST(AtomicFile, WritesNewFileAndLeavesNoTemporaryFile)
{
    TempDir dir;
    // The last content is 3,145,735 bytes, seven more than 3 MiB, so a write that stopped early or
    // ended on a whole block would show.
    const std::vector<std::string> contents { "", "a", "date;amount\n2024-01-02;-12.50\n",
        std::string(3 * 1024 * 1024 + 7, '\x5A') };
    for (std::size_t index = 0; index < contents.size(); ++index) {
        SCOPED_TRACE(index);
        fs::path target = dir / ("export-" + std::to_string(index) + ".csv");
        ASSERT_TRUE(files::write_file_atomically(target, as_bytes(contents[index])).has_value());
        EXPECT_EQ(read_file(target), contents[index]);
    }
    EXPECT_EQ(names_in(dir.path()),
        (std::set<std::string> { "export-0.csv", "export-1.csv", "export-2.csv", "export-3.csv" }));
}

TEST(AtomicFile, ReplacesAnExistingFile)
{
    TempDir dir;
    fs::path target = dir / "report.csv";
    // The old content is the longer one: overwriting it in place without truncating would leave
    // its tail behind "new".
    std::ofstream(target) << "old content that is longer than the new one";
    ASSERT_TRUE(files::write_file_atomically(target, as_bytes("new")).has_value());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "report.csv" });
}

TEST(AtomicFile, UsesAFreshCounterValueForEveryAttempt)
{
    TempDir dir;
    std::uint64_t before = files::detail::peek_atomic_save_counter();
    ASSERT_TRUE(files::write_file_atomically(dir / "one", as_bytes("1")).has_value());
    ASSERT_TRUE(files::write_file_atomically(dir / "two", as_bytes("2")).has_value());
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + 2);
}

TEST(AtomicFile, SkipsTemporaryNamesThatAreTaken)
{
    TempDir dir;
    // Seven of the coming names are blocked. If next is 10, the names 10 to 16 are taken, the
    // eighth attempt gets 17 and the counter ends at 18, which is next + 8.
    std::uint64_t next = files::detail::peek_atomic_save_counter();
    for (std::uint64_t counter = next; counter < next + 7; ++counter)
        std::ofstream(dir / temporary_name(counter)) << "taken";

    ASSERT_TRUE(files::write_file_atomically(dir / "target.txt", as_bytes("saved")).has_value());
    EXPECT_EQ(read_file(dir / "target.txt"), "saved");
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), next + 8);
    // Seven blocked names and the target make eight entries: the temporary file that succeeded has
    // become target.txt.
    EXPECT_EQ(names_in(dir.path()).size(), 8u);
    EXPECT_EQ(read_file(dir / temporary_name(next)), "taken");
}

TEST(AtomicFile, FailsWhenTheNextEightTemporaryNamesAreTaken)
{
    TempDir dir;
    std::uint64_t next = files::detail::peek_atomic_save_counter();
    std::set<std::string> taken;
    // One more blocked name than in the test before, so all eight attempts collide and the save
    // gives up with EEXIST.
    for (std::uint64_t counter = next; counter < next + 8; ++counter) {
        taken.insert(temporary_name(counter));
        std::ofstream(dir / temporary_name(counter)) << "taken";
    }

    expect_validation(files::write_file_atomically(dir / "target.txt", as_bytes("saved")), save_error(EEXIST));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), next + 8);
    // The clean-up after a failed save must not delete files that the save did not create itself.
    EXPECT_EQ(names_in(dir.path()), taken);
    for (const auto& name : taken)
        EXPECT_EQ(read_file(dir / name), "taken");

    // The counter has moved past the taken names, so the next save goes through.
    ASSERT_TRUE(files::write_file_atomically(dir / "target.txt", as_bytes("saved")).has_value());
    EXPECT_EQ(read_file(dir / "target.txt"), "saved");
}

TEST(AtomicFile, RefusesALocationWithoutParentFolder)
{
    // The empty path has no parent, and the parent of "/" is "/" itself. The unchanged counter
    // shows that the refusal comes before a temporary name is drawn.
    for (std::string target : { "", "/" }) {
        SCOPED_TRACE(target);
        std::uint64_t before = files::detail::peek_atomic_save_counter();
        expect_validation(
            files::write_file_atomically(target, as_bytes("x")), "The chosen location has no parent folder.");
        EXPECT_EQ(files::detail::peek_atomic_save_counter(), before);
    }
}

TEST(AtomicFile, FailsWhenTheTemporaryFileCannotBeCreated)
{
    TempDir dir;
    std::ofstream(dir / "plain-file") << "content";
    struct Case {
        fs::path target;
        int error_number;
    };
    // The temporary file belongs in the target's own folder, so the error tells what is wrong with
    // that folder: it is a plain file, or it does not exist. The save does not create it.
    const std::vector<Case> cases {
        { dir / "plain-file" / "export.csv", ENOTDIR },
        { dir / "missing-folder" / "export.csv", ENOENT },
    };
    for (const auto& [target, error_number] : cases) {
        SCOPED_TRACE(target.string());
        std::uint64_t before = files::detail::peek_atomic_save_counter();
        expect_validation(files::write_file_atomically(target, as_bytes("x")), save_error(error_number));
        // Any error other than an existing name ends the attempts at once.
        EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + 1);
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "plain-file" });
    EXPECT_EQ(read_file(dir / "plain-file"), "content");
}

TEST(AtomicFile, FailedRenameRemovesTheTemporaryFile)
{
    TempDir dir;
    // A plain file cannot take the place of a directory, not even of an empty one, so both cases
    // must give EISDIR and leave the directory alone.
    fs::create_directory(dir / "empty-folder");
    fs::create_directory(dir / "full-folder");
    std::ofstream(dir / "full-folder" / "inside") << "kept";
    for (std::string name : { "empty-folder", "full-folder" }) {
        SCOPED_TRACE(name);
        expect_validation(files::write_file_atomically(dir / name, as_bytes("x")), save_error(EISDIR));
        EXPECT_TRUE(fs::is_directory(dir / name));
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string> { "empty-folder", "full-folder" }));
    EXPECT_EQ(names_in(dir / "full-folder"), std::set<std::string> { "inside" });
}

TEST(AtomicFile, ConcurrentSavesIntoOneFolderAllSucceed)
{
    TempDir dir;
    constexpr int thread_count = 8;
    constexpr int saves_per_thread = 25;
    std::uint64_t before = files::detail::peek_atomic_save_counter();
    // Each thread changes its own element only and the vector is not resized, so the counts need
    // no lock.
    std::vector<int> failures(thread_count, 0);
    {
        // The jthreads join when this vector is destroyed at the end of the block. Reading the
        // failures after it is therefore free of races.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < thread_count; ++thread) {
            // The thread number is captured by value because the loop goes on changing it while
            // the threads run.
            threads.emplace_back([&, thread] {
                for (int save = 0; save < saves_per_thread; ++save) {
                    std::string name = "file-" + std::to_string(thread) + "-" + std::to_string(save);
                    if (!files::write_file_atomically(dir / name, as_bytes(name)).has_value())
                        ++failures[static_cast<std::size_t>(thread)];
                }
            });
        }
    }
    EXPECT_EQ(failures, std::vector<int>(thread_count, 0));
    // Eight threads with 25 saves make 200 numbers. A larger difference would mean that a save had
    // to try again, a smaller one that two saves shared a number.
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + thread_count * saves_per_thread);
    auto names = names_in(dir.path());
    EXPECT_EQ(names.size(), static_cast<std::size_t>(thread_count * saves_per_thread));
    // Each file holds its own name, so content that ended up under another thread's target would
    // be noticed.
    for (const auto& name : names)
        EXPECT_EQ(read_file(dir / name), name);
}

}

namespace {

// A saved file holds the household's figures: it is the user's alone whatever the umask, also where it replaces a
// file that others could read.
TEST(AtomicFile, TheSavedFileIsPrivateWhateverTheUmask)
{
    ScopedUmask usual(022);
    TempDir dir;
    auto fresh = dir / "fresh.csv";
    ASSERT_TRUE(files::write_file_atomically(fresh, as_bytes("new")));
    EXPECT_EQ(mode_text(fresh), "0600");

    auto replaced = dir / "replaced.csv";
    std::ofstream(replaced) << "old";
    // Setting the mode explicitly makes the old file readable by others whatever the umask did.
    // The 0600 afterwards shows that the mode of the replaced file is not carried over.
    fs::permissions(replaced, fs::perms(0644));
    ASSERT_TRUE(files::write_file_atomically(replaced, as_bytes("new")));
    EXPECT_EQ(mode_text(replaced), "0600");
    EXPECT_EQ(read_file(replaced), "new");
}

}

namespace {

// The same scheme as temporary_name(), with the caller's prefix and suffix: ".copy-", 7 and ""
// give ".copy-4321-7" in process 4321.
std::string durable_name(std::string_view prefix, std::uint64_t counter, std::string_view suffix)
{
    return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter) + std::string(suffix);
}

// Every durable write, whatever it writes, takes its temporary name from the one counter of the saves.
TEST(DurableFile, NamesComeFromTheOneProcessWideCounter)
{
    TempDir dir;
    std::uint64_t next = files::detail::peek_atomic_save_counter();
    auto file = files::DurableFile::create(dir.path(), ".copy-", "");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path(), dir / durable_name(".copy-", next, ""));
    // The number is drawn on creation, not on commit: this file is not committed at all, and the
    // counter has already moved.
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), next + 1);
    ASSERT_TRUE(files::write_file_atomically(dir / "saved.csv", as_bytes("x")));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), next + 2);
}

// The mode asked for is the mode the file ends with, whatever the umask takes away: private for the household's
// files, the executable's own for a new program.
TEST(DurableFile, TheFileHasExactlyTheModeAskedForWhateverTheUmask)
{
    TempDir dir;
    int index = 0;
    // A umask can take bits from the owner too: 0755 created under 0277 would come out as 0500,
    // and 0600 under 0777 as 0000. The mode therefore has to be set again after creation.
    for (mode_t mask : { 0, 022, 0277, 0777 }) {
        for (mode_t mode : { 0600, 0755 }) {
            SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask << ", mode " << mode);
            ScopedUmask scoped(mask);
            auto target = dir / ("file-" + std::to_string(index++));
            auto file = files::DurableFile::create(dir.path(), ".mode-", ".tmp", mode);
            ASSERT_TRUE(file.has_value());
            ASSERT_TRUE(file->write(as_bytes("content")));
            ASSERT_TRUE(file->commit(target, files::Replace::Existing));
            char expected[8];
            // Four octal digits with a leading zero, to match the form of mode_text(): 0755
            // becomes "0755".
            std::snprintf(expected, sizeof expected, "%04o", static_cast<unsigned>(mode));
            EXPECT_EQ(mode_text(target), expected);
            EXPECT_EQ(read_file(target), "content");
        }
    }
    ScopedUmask narrow(0277);
    ASSERT_TRUE(files::write_file_atomically(dir / "saved.csv", as_bytes("x")));
    EXPECT_EQ(mode_text(dir / "saved.csv"), "0600");
}

TEST(DurableFile, ANameThatMustNotBeReplacedIsKept)
{
    TempDir dir;
    std::ofstream(dir / "taken") << "first";
    auto file = files::DurableFile::create(dir.path(), ".partial-", "");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write(as_bytes("second")));
    auto committed = file->commit(dir / "taken", files::Replace::Never);
    // The bare system message is expected here; the "Could not save the file: " prefix appears
    // only on errors of write_file_atomically().
    expect_validation(committed, std::generic_category().message(EEXIST));
    EXPECT_EQ(read_file(dir / "taken"), "first");

    // A refused commit keeps the temporary file and its content, so the same object can still be
    // moved to a name that is free.
    ASSERT_TRUE(file->move_onto(dir / "free", files::Replace::Never));
    EXPECT_EQ(read_file(dir / "free"), "second");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string> { "free", "taken" }));
}

TEST(DurableFile, AFileThatIsNotMovedLeavesNothingBehind)
{
    TempDir dir;
    {
        auto written = files::DurableFile::create(dir.path(), ".abandoned-", "");
        ASSERT_TRUE(written.has_value());
        ASSERT_TRUE(written->write(as_bytes("never kept")));
        ASSERT_TRUE(written->flush());
        // Flushing does not give the file a final name: the one entry is still the temporary file.
        EXPECT_EQ(names_in(dir.path()).size(), 1u);
        // The file now belongs to the new object. Both objects end at the closing brace, and
        // together they must leave nothing behind.
        auto moved = std::move(*written);
    }
    {
        auto refused = files::DurableFile::create(dir.path(), ".abandoned-", "");
        ASSERT_TRUE(refused.has_value());
        fs::create_directory(dir / "a-folder");
        std::ofstream(dir / "a-folder" / "inside") << "kept";
        // The second way to end without a move: the commit is tried and refused, and the object is
        // then destroyed with its file still under the temporary name.
        expect_validation(
            refused->commit(dir / "a-folder", files::Replace::Existing), std::generic_category().message(EISDIR));
    }
    EXPECT_EQ(names_in(dir.path()), std::set<std::string> { "a-folder" });
}

TEST(DurableFile, RenameWithoutReplacingTellsATakenName)
{
    TempDir dir;
    std::ofstream(dir / "from") << "moving";
    std::ofstream(dir / "taken") << "staying";
    auto refused = files::rename_without_replacing(dir / "from", dir / "taken");
    // A taken name is an ordinary answer and not an error, so a caller can pick another name; the
    // error side is left for real failures such as the missing source below.
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, files::Moved::NameTaken);
    EXPECT_EQ(read_file(dir / "taken"), "staying");

    // This works only because the refused rename left the source where it was. Afterwards "from"
    // is gone, which the ENOENT case below relies on.
    auto moved = files::rename_without_replacing(dir / "from", dir / "free");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, files::Moved::Done);
    EXPECT_EQ(read_file(dir / "free"), "moving");

    auto missing = files::rename_without_replacing(dir / "from", dir / "elsewhere");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().is_validation());
    EXPECT_EQ(missing.error().message(), std::generic_category().message(ENOENT));
}

}

// A save onto a name that belongs to a pipe, a socket or a device (directly or behind a link) leaves it as it is.
TEST(AtomicFile, ASaveOntoAPipeASocketOrADeviceIsRefusedAndLeavesItAsItIs)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socket_path = (dir / "socket").string();
    // sun_path is an array of fixed size. The path must be shorter than it, so that a zero from
    // the initialisation above remains as its terminator.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The link itself is no device, so the refusal depends on looking at what it leads to.
    fs::create_symlink("/dev/null", dir / "device-link");
    const std::vector<std::pair<std::string, fs::file_type>> targets {
        { "pipe", fs::file_type::fifo },
        { "socket", fs::file_type::socket },
        { "device-link", fs::file_type::symlink },
    };
    for (const auto& [name, type] : targets) {
        SCOPED_TRACE(name);
        expect_validation(files::write_file_atomically(dir / name, as_bytes("x")),
            "Could not save the file: " + std::string(files::NOT_A_REGULAR_FILE));
        // symlink_status() does not follow links, so it would notice a link replaced by a saved
        // file. The status() call after the loop follows it and must still find the device.
        EXPECT_EQ(fs::symlink_status(dir / name).type(), type);
    }
    EXPECT_EQ(fs::status(dir / "device-link").type(), fs::file_type::character);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string> { "device-link", "pipe", "socket" }));
    ::close(listening);
}
