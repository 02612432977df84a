/*
 * Checks a store that keeps each content in a file named after its SHA-256 digest plus the
 * extension of the original name. The tests follow a content along its path: digest, stored name,
 * the check that a name is one of the store's own, then writing, reading and removing in a
 * temporary folder. The digest passed to store must belong to the bytes, since it decides whether
 * a file already there can stay. Each test that touches the disk makes its own folder.
 */
#include "services/content_files.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "files/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace {

// The tests that store something pass this digest together with the bytes of "test", so the two
// must change together.
const std::string DIGITS = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"; // SHA-256 of "test"

// The span points into the caller's text without copying it, so the text must outlive the span;
// string literals do.
std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(ContentFiles, DigestIsLowerCaseHex)
{
    EXPECT_EQ(content_files::sha256_hex(bytes_of("test")), DIGITS);
    EXPECT_EQ(content_files::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ContentFiles, StoredNameTakesTheLowerCasedExtensionOfTheLastComponent)
{
    // A dot that opens the last component starts no extension, so ".profile" has none, while
    // "..hidden" has one from its second dot. A trailing "/" or "/." is passed over, but ".."
    // counts as a component. Lower-casing follows Unicode: "İ" becomes two code points and a
    // closing "Σ" becomes "ς". A name that is not valid UTF-8 loses its extension.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "scan.pdf", DIGITS + ".pdf" },
        { "Scan.PDF", DIGITS + ".pdf" },
        { "README", DIGITS },
        { ".profile", DIGITS },
        { "..", DIGITS },
        { "a.", DIGITS + "." },
        { "..hidden", DIGITS + ".hidden" },
        { "archive.tar.GZ", DIGITS + ".gz" },
        { "dir.d/notes", DIGITS },
        { "dir/Photo.JPEG", DIGITS + ".jpeg" },
        { "photo.jpg/", DIGITS + ".jpg" },
        { "photo.jpg/.", DIGITS + ".jpg" },
        { "photo.jpg/..", DIGITS },
        { "name.ÉTÉ", DIGITS + ".été" },
        { "x.İ", DIGITS + ".i\u0307" },
        { "x.ΣΑΣ", DIGITS + ".σας" },
        { std::string("bad\xff.PDF"), DIGITS },
        { "", DIGITS },
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(content_files::stored_file_name(DIGITS, name), stored);
        EXPECT_TRUE(content_files::is_stored_file_name(stored));
    }
}

TEST(ContentFiles, OnlyTheStoresOwnNamesAreAcceptedAsPaths)
{
    for (const std::string& name : { DIGITS, DIGITS + ".pdf", DIGITS + ".", DIGITS + ".i\u0307", DIGITS + ".a b" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(content_files::is_stored_file_name(name));
    }
    // A name must be 64 lower-case hex digits, optionally followed by one dot and an extension
    // without a further dot, slash, backslash or NUL. The explicit length 6 keeps the NUL and the
    // "x" in the string; without it the literal would end at ".pdf" and be a valid name.
    const std::vector<std::string> refused = {
        "",
        "../corvanest.db",
        "corvanest.db",
        "/etc/passwd",
        DIGITS.substr(1),
        DIGITS + "0",
        "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
        DIGITS + "/../../corvanest.db",
        DIGITS + ".pdf/../../x",
        DIGITS + ".a.b",
        DIGITS + "..",
        DIGITS + ".a\\b",
        DIGITS + std::string(".pdf\0x", 6),
        "./" + DIGITS,
    };
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(content_files::is_stored_file_name(name));
    }
}

TEST(ContentFiles, StoreWritesReusesAndRepairs)
{
    TempDir folder;
    const std::string name = DIGITS + ".txt";
    ASSERT_TRUE(content_files::store(folder.path(), name, bytes_of("test"), DIGITS));
    EXPECT_EQ(read_file(folder / name), "test");

    // A copy cut short, and one of the right size but other content, are both replaced.
    for (const std::string damaged : { "te", "best", "" }) {
        SCOPED_TRACE(damaged);
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the damage is on disk before store looks at it.
        std::ofstream(folder / name, std::ios::binary) << damaged;
        ASSERT_TRUE(content_files::store(folder.path(), name, bytes_of("test"), DIGITS));
        EXPECT_EQ(read_file(folder / name), "test");
    }
    // One entry after four calls to store: repairs replace the file in place and leave no
    // temporary file beside it.
    auto entries = std::distance(std::filesystem::directory_iterator(folder.path()), {});
    EXPECT_EQ(entries, 1);

    auto read = content_files::read(folder.path(), name);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), "test");
    content_files::remove(folder.path(), name);
    EXPECT_FALSE(std::filesystem::exists(folder / name));
    EXPECT_EQ(content_files::read(folder.path(), name).error().message(), "No such file or directory");
}

TEST(ContentFiles, FailedWriteLeavesNoTemporaryFile)
{
    TempDir folder;
    const std::string name = DIGITS + ".txt";
    // A directory that is not empty occupies the target name, so the content cannot be put there
    // and store has to clean up after itself.
    std::filesystem::create_directories(folder / name / "inside");
    auto stored = content_files::store(folder.path(), name, bytes_of("test"), DIGITS);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().message(), "Is a directory");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_EQ(content_files::store(folder.path(), std::string("x\0y", 3), bytes_of("test"), DIGITS).error().message(),
        "Invalid argument");

    TempDir other;
    std::ofstream(other / "keep.txt") << "keep";
    content_files::remove(other.path() / "sub", "../keep.txt");
    EXPECT_TRUE(std::filesystem::exists(other / "keep.txt"));
}

// A content is written as every durable file is: its temporary name comes from the one counter of the process,
// and a content that is there already writes nothing.
TEST(ContentFiles, StoreWritesThroughTheSharedDurableWrite)
{
    TempDir folder;
    const std::string name = DIGITS + ".txt";
    // The counter belongs to the whole process and other tests may have moved it, so only the
    // difference from this reading means something.
    std::uint64_t before = files::detail::peek_atomic_save_counter();
    ASSERT_TRUE(content_files::store(folder.path(), name, bytes_of("test"), DIGITS));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + 1);
    ASSERT_TRUE(content_files::store(folder.path(), name, bytes_of("test"), DIGITS));
    EXPECT_EQ(files::detail::peek_atomic_save_counter(), before + 1);
    EXPECT_EQ(read_file(folder / name), "test");
}

}
