/*
 * Pins down which paths the guard admits after a drop, and how a file name maps to a media type.
 * The guard tests work on real files in a temporary folder, because both the dropped path and the
 * one asked for are resolved on disk before they are compared. A test records a drop with
 * replace(), then asks with find(), which leaves the path admitted, or with consume(), which uses
 * it up.
 */
#include "drop_guard/dropped_paths.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "drop_guard/media_type.hpp"
#include "support/temp_dir.hpp"

namespace {

const std::string NOT_DROPPED = "This file was not dropped onto the app window and cannot be imported";

class DroppedPathsTest : public ::testing::Test {
protected:
    // The stream is a temporary, closed at the end of its statement, so the one-byte file is on
    // disk before the path is returned.
    std::filesystem::path file(const std::string& name)
    {
        auto path = dir / name;
        std::ofstream(path) << "x";
        return path;
    }

    // Folds both outcomes into one string. It keeps the side effect of consume(): a path that was
    // admitted is refused when asked for again.
    std::string consumed(std::string_view path)
    {
        auto admitted = guard.consume(path);
        return admitted ? admitted->string() : std::string(admitted.error().message());
    }

    TempDir dir;
    DroppedPaths guard;
};

TEST_F(DroppedPathsTest, AdmitsEachPathOfTheLatestDropOnce)
{
    auto a = file("a.pdf");
    auto b = file("b.pdf");
    auto c = file("c.pdf");
    guard.replace({ a, b });
    EXPECT_EQ(consumed(a.string()), std::filesystem::canonical(a).string());
    EXPECT_EQ(consumed(a.string()), NOT_DROPPED);
    EXPECT_EQ(consumed(c.string()), NOT_DROPPED);
    EXPECT_EQ(consumed(b.string()), std::filesystem::canonical(b).string());

    // Neither a nor b is consumed from this drop, so their refusal below can come only from the
    // next replace(), which discards the earlier set instead of adding to it.
    guard.replace({ a, b });
    guard.replace({ c });
    EXPECT_EQ(consumed(a.string()), NOT_DROPPED);
    EXPECT_EQ(consumed(b.string()), NOT_DROPPED);
    EXPECT_EQ(consumed(c.string()), std::filesystem::canonical(c).string());

    guard.replace({ a });
    // An empty drop clears the set too.
    guard.replace({});
    EXPECT_EQ(consumed(a.string()), NOT_DROPPED);
}

TEST_F(DroppedPathsTest, BothSidesAreCanonicalised)
{
    auto real = file("real.pdf");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_symlink(real, dir / "link.pdf");
    // This link leads back to the temporary folder, so sub/up/real.pdf is real.pdf reached through
    // a linked directory.
    std::filesystem::create_directory_symlink(dir.path(), dir / "sub" / "up");
    const auto canonical = std::filesystem::canonical(real).string();

    for (const auto& dropped : { real, dir / "link.pdf", dir / "sub" / ".." / "real.pdf" }) {
        for (const auto& asked : { real.string(), (dir / "link.pdf").string(),
                 (dir / "sub" / "up" / "real.pdf").string(), (dir / "." / "real.pdf").string() }) {
            SCOPED_TRACE(dropped.string() + " asked as " + asked);
            // Three dropped spellings times four asked ones make twelve pairs. The drop is
            // repeated for every pair because the consume() below uses it up.
            guard.replace({ dropped });
            EXPECT_EQ(consumed(asked), canonical);
        }
    }
}

TEST_F(DroppedPathsTest, KeepsWhatCanBeCanonicalisedAndAdmitsFoldersAndEmptyFiles)
{
    auto gone = file("gone.pdf");
    auto kept = file("kept.pdf");
    std::filesystem::create_directories(dir / "Folder");
    std::ofstream(dir / "empty.pdf").close();
    std::filesystem::create_symlink(dir / "nowhere.pdf", dir / "dangling.pdf");
    std::filesystem::remove(gone);
    guard.replace({ gone, kept, dir / "Folder", dir / "empty.pdf", dir / "dangling.pdf", "relative/none.pdf" });

    // The file exists again when it is asked for, yet stays refused: what could not be resolved at
    // the time of the drop was not recorded. The other entries of that drop are unaffected.
    file("gone.pdf");
    EXPECT_EQ(consumed(gone.string()), NOT_DROPPED);
    EXPECT_EQ(consumed((dir / "dangling.pdf").string()), NOT_DROPPED);
    EXPECT_EQ(consumed(""), NOT_DROPPED);
    EXPECT_EQ(consumed((dir / "Folder").string()), std::filesystem::canonical(dir / "Folder").string());
    EXPECT_EQ(consumed((dir / "empty.pdf").string()), std::filesystem::canonical(dir / "empty.pdf").string());
    EXPECT_EQ(consumed(kept.string()), std::filesystem::canonical(kept).string());
}

// A path text holding a NUL names, for the system, only what comes before it: it is never taken for that file.
TEST_F(DroppedPathsTest, APathHoldingANulIsNeverADroppedFile)
{
    auto real = file("real.pdf");
    auto nul = [](const std::filesystem::path& path, const std::string& tail) {
        // The NUL is added as a counted string, since a "\0" literal would be read as an empty C
        // string and add nothing.
        return path.string() + std::string(1, '\0') + tail;
    };
    guard.replace({ real, std::filesystem::path(nul(real, "other.pdf")) });
    // The NUL stands after the full name with a tail, at the very end, and between folder and
    // name. Cut at the NUL, the first two would name real.pdf, which was dropped.
    for (const auto& asked : { nul(real, ".txt"), nul(real, ""), nul(dir.path(), "/real.pdf") }) {
        SCOPED_TRACE(asked);
        EXPECT_FALSE(guard.find(asked));
        EXPECT_EQ(consumed(asked), NOT_DROPPED);
    }
    EXPECT_EQ(consumed(real.string()), std::filesystem::canonical(real).string());
    // The text with a NUL was not recorded as a path of its own either.
    EXPECT_EQ(consumed(nul(real, "other.pdf")), NOT_DROPPED);
}

// Looking a path up leaves it in the set; only consuming uses it up.
TEST_F(DroppedPathsTest, FindingAPathLeavesItAdmitted)
{
    auto a = file("a.csv");
    auto b = file("b.csv");
    guard.replace({ a });
    EXPECT_EQ(guard.find(a.string()), std::filesystem::canonical(a));
    EXPECT_EQ(guard.find((dir / "." / "a.csv").string()), std::filesystem::canonical(a));
    EXPECT_FALSE(guard.find(b.string()));
    EXPECT_EQ(consumed(a.string()), std::filesystem::canonical(a).string());
    EXPECT_FALSE(guard.find(a.string()));
}

TEST(MediaType, FollowsTheExtensionTable)
{
    // The last extension decides, in either case: archive.tar.pdf is a PDF, x.pdf.zip is not. A
    // leading dot alone makes no extension, and a trailing space or full-width letters match no
    // entry, so these get the general type.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "a.pdf", "application/pdf" },
        { "A.PDF", "application/pdf" },
        { "x.png", "image/png" },
        { "x.jpg", "image/jpeg" },
        { "Photo.JPEG", "image/jpeg" },
        { "x.gif", "image/gif" },
        { "x.WebP", "image/webp" },
        { "x.bmp", "image/bmp" },
        { "x.svg", "image/svg+xml" },
        { "x.txt", "text/plain" },
        { "x.csv", "text/csv" },
        { "archive.tar.pdf", "application/pdf" },
        { "x.pdf.zip", "application/octet-stream" },
        { "notes", "application/octet-stream" },
        { ".pdf", "application/octet-stream" },
        { "x.", "application/octet-stream" },
        { "x.pdf ", "application/octet-stream" },
        { "x.ｐｄｆ", "application/octet-stream" },
        { "", "application/octet-stream" },
    };
    for (const auto& [name, media_type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(drop_guard::media_type_for_file_name(name), media_type);
    }
}

}
