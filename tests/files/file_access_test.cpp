/*
 * Sets a known mode on a real file or folder in a temporary folder, runs make_private on it and
 * compares the mode text read back with the expected one.
 */
#include "files/file_access.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_modes.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Tightening takes only the group's and others' bits: what the user took from themselves stays taken.
TEST(MakePrivate, TakesOnlyTheGroupsAndOthersBits)
{
    struct Case {
        bool folder;
        fs::perms before;
        std::string after;
    };
    // The owner's digit comes through as it was: 0555 becomes 0500, not 0700, and 0440 becomes
    // 0400, while a mode that is already private is left alone.
    const std::vector<Case> cases {
        { true, fs::perms(0755), "0700" },
        { true, fs::perms(0777), "0700" },
        { true, fs::perms(0700), "0700" },
        { true, fs::perms(0555), "0500" },
        { true, fs::perms(0500), "0500" },
        { false, fs::perms(0644), "0600" },
        { false, fs::perms(0666), "0600" },
        { false, fs::perms(0600), "0600" },
        { false, fs::perms(0444), "0400" },
        { false, fs::perms(0440), "0400" },
        { false, fs::perms(0400), "0400" },
    };
    TempDir dir;
    int index = 0;
    for (const auto& entry : cases) {
        // Numbered names give each case a path of its own.
        auto path = dir / std::to_string(++index);
        SCOPED_TRACE(testing::Message() << (entry.folder ? "folder " : "file ") << std::oct
                                        << static_cast<unsigned>(entry.before));
        if (entry.folder)
            fs::create_directory(path);
        else
            test_files::write(path, "x");
        // Set after creation, because the mode a new file or folder starts with depends on the
        // process's umask.
        fs::permissions(path, entry.before);
        files::make_private(path);
        EXPECT_EQ(mode_text(path), entry.after);
    }
}

}
