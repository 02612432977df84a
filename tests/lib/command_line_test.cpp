// The application's command line: "--version" and "--help" print and end, and an unknown option is refused,
// all without a window and without touching a file: not the data folder, the cache, the working folder or the
// temporary one.

#include "lib/command_line.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/app_config.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

// Sets an environment variable (or removes it, for a null value) for one scope.
class ScopedVariable {
public:
    // Takes the old value before changing anything, so that the destructor can put it back. A null
    // value removes the variable, which differs from setting it to an empty text.
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        // Copied into a string at once, since the pointer getenv returns need not survive the
        // setenv or unsetenv below.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    // Empty when the variable was not set, so that it is removed again at the end rather than left
    // as an empty text.
    std::optional<std::string> m_old;
};

struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    // Only the beginning of each stream is given; an empty one means that the stream must be empty
    // altogether.
    std::string out_begins;
    std::string err_begins;
};

TEST(ApplicationCommandLine, PrintsOrRefusesWithoutTouchingAFile)
{
    const std::string version_line = "Tarnovelle " + std::string(app_config::version()) + "\n";
    const std::vector<Case> cases = {
        { { "--version" }, 0, version_line, "" },
        { { "--help" }, 0, "Usage: tarnovelle [--version] [--help]\n", "" },
        // The first of the two decides.
        { { "--help", "--version" }, 0, "Usage: tarnovelle", "" },
        { { "--automation", "--version" }, 0, version_line, "" },
        { { "--verison" }, 2, "", "tarnovelle: unknown option --verison\nUsage: tarnovelle" },
        { { "-v" }, 2, "", "tarnovelle: unknown option -v\n" },
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.arguments.front());
        // The capture folder is separate from the three that are checked below, so what lands in
        // it does not count as a file the program touched.
        TempDir home, cwd, tmp, capture;
        // Declared after the folders, so at the end of each pass the variables are put back before
        // the folders they name are removed.
        ScopedVariable home_variable("HOME", home.path().c_str());
        ScopedVariable data("XDG_DATA_HOME", (home / "data").c_str());
        ScopedVariable cache("XDG_CACHE_HOME", (home / "cache").c_str());
        ScopedVariable config("XDG_CONFIG_HOME", (home / "config").c_str());
        // With both display variables gone, a program that went on to open a window would find no
        // display through them.
        ScopedVariable display("DISPLAY", nullptr);
        ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
        auto run = run_program(TARNOVELLE_APP_PATH, one.arguments, cwd.path(), tmp.path(), capture.path());
        EXPECT_EQ(run.exit_code, one.exit_code) << run.err;
        EXPECT_TRUE(run.out.starts_with(one.out_begins)) << run.out;
        EXPECT_TRUE(run.err.starts_with(one.err_begins)) << run.err;
        // Every text starts with an empty one, so the check above proves nothing here and the
        // stream is compared whole.
        if (one.out_begins.empty()) {
            EXPECT_EQ(run.out, "");
        }
        if (one.err_begins.empty()) {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "in the home folder";
        EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << "in the working folder";
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "in the temporary folder";
    }
}

TEST(ApplicationCommandLine, OpensTheWindowForNoOptionAndForTheDriversOne)
{
    // The first entry is the program's own name; a list without even that must be read as well.
    for (const std::vector<std::string_view>& arguments : std::vector<std::vector<std::string_view>> {
             { "tarnovelle" }, { "tarnovelle", "--automation" }, { "tarnovelle", "a-word-from-a-launcher" }, {} }) {
        SCOPED_TRACE(arguments.size());
        auto choice = command_line::read(arguments);
        EXPECT_EQ(choice.action, command_line::Action::open_window);
        // Two of the lists have two entries, so the text decides between them. The size is
        // compared first, which keeps arguments[1] from being read in the shorter lists.
        EXPECT_EQ(choice.automation, arguments.size() == 2 && arguments[1] == "--automation");
        EXPECT_EQ(choice.text, "");
    }
}

}
