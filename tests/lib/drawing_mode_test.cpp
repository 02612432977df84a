/*
 * Checks how the drawing mode is chosen from the names in a device folder, and how that mode is
 * then written to the process's environment. The two steps are tested apart, so the second test
 * needs no devices.
 */
#include "lib/drawing_mode.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

using drawing_mode::Mode;

TEST(DrawingMode, ARenderNodeKeepsTheComposedView)
{
    struct Case {
        const char* name;
        std::vector<const char*> devices;
        Mode mode;
    };
    // Only a name of the renderD kind gives the composited mode; card0 alone does not, and the
    // number after renderD does not have to be 128.
    const Case cases[] = {
        { "no devices", {}, Mode::Software },
        { "a display card without a render node", { "card0", "by-path" }, Mode::Software },
        { "a GPU", { "card0", "renderD128" }, Mode::Composited },
        { "a second GPU only", { "renderD129" }, Mode::Composited },
    };
    for (const auto& c : cases) {
        TempDir folder;
        // Ordinary files are enough here, as the folder's names make the difference between the
        // cases.
        for (const char* device : c.devices)
            std::ofstream(folder / device).put('\0');
        EXPECT_EQ(drawing_mode::for_devices(folder.path()), c.mode) << c.name;
    }
    TempDir folder;
    // A folder that does not exist counts as one without devices.
    EXPECT_EQ(drawing_mode::for_devices(folder / "missing"), Mode::Software);
}

// The variable is the engine's; what the user set of it stays.
TEST(DrawingMode, SoftwareTurnsTheBufferRendererOffUnlessTheUserChose)
{
    constexpr const char* VARIABLE = "WEBKIT_DISABLE_DMABUF_RENDERER";
    std::optional<std::string> before;
    if (const char* value = std::getenv(VARIABLE))
        before = value;

    // Starts from an unset variable whatever the test run inherited; the old value is put back at
    // the end.
    unsetenv(VARIABLE);
    drawing_mode::apply_to_environment(Mode::Composited);
    EXPECT_EQ(std::getenv(VARIABLE), nullptr);
    drawing_mode::apply_to_environment(Mode::Software);
    ASSERT_NE(std::getenv(VARIABLE), nullptr);
    EXPECT_STREQ(std::getenv(VARIABLE), "1");

    // Overwrites the "1" left by the step above with a value that a user might have set.
    setenv(VARIABLE, "0", 1);
    drawing_mode::apply_to_environment(Mode::Software);
    EXPECT_STREQ(std::getenv(VARIABLE), "0");

    if (before)
        setenv(VARIABLE, before->c_str(), 1);
    else
        unsetenv(VARIABLE);
}

}
