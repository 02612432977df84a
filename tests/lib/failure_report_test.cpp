/*
 * Composes the text shown when start-up fails and compares it with whole expected texts, with and
 * without a data folder. The last test looks at single passages, for input that is awkward to
 * print.
 */
#include "lib/failure_report.hpp"

#include <gtest/gtest.h>

namespace {

// Shared by the whole-text tests, so both layouts are held to the same wording.
constexpr const char* PARAGRAPH = "Startup was stopped before Tarnovelle could finish opening. If this happened during "
                                  "an update, a safety backup may be available in the backups folder.";
constexpr const char* CLOSING = "If this keeps happening after a restart, contact support with the text above.";

TEST(FailureReport, WithTheFolderLines)
{
    auto report = failure_report::compose(
        "The database could not be opened", "Failed to open database: disk I/O error", "/home/ann/.local/share/x");
    EXPECT_EQ(report,
        std::string("Tarnovelle could not start.\n\nThe database could not be opened:\n"
                    "Failed to open database: disk I/O error\n\n")
            + PARAGRAPH
            + "\n\nData folder:\n/home/ann/.local/share/x\n\nAutomatic backups:\n/home/ann/.local/share/x/backups\n\n"
            + CLOSING);
}

TEST(FailureReport, WithoutAFolderTheParagraphMeetsTheClosing)
{
    // Without a folder both headings go together with their paths, leaving a single blank line
    // between the paragraph and the closing.
    auto report
        = failure_report::compose("The app data folder could not be resolved", "neither variable is set", std::nullopt);
    EXPECT_EQ(report,
        std::string(
            "Tarnovelle could not start.\n\nThe app data folder could not be resolved:\nneither variable is set\n\n")
            + PARAGRAPH + "\n\n" + CLOSING);
    EXPECT_EQ(report.find("Data folder:"), std::string::npos);
    EXPECT_EQ(report.find("Automatic backups:"), std::string::npos);
}

TEST(FailureReport, ErrorTextIsCopiedUnchangedAndPathsAreMadeReadable)
{
    auto report = failure_report::compose("S", "line one\nline two\n",
        std::filesystem::path("/data/bad\xff"
                              "name"));
    // The error's own final newline stays and the usual blank line follows it, which makes three
    // newlines in a row.
    EXPECT_NE(report.find("S:\nline one\nline two\n\n\n"), std::string::npos);
    // The byte FF cannot occur in UTF-8, so it is shown as the replacement character U+FFFD, whose
    // encoding is EF BF BD. The backups line below is derived from the same path and changes
    // alike.
    EXPECT_NE(report.find("Data folder:\n/data/bad\xEF\xBF\xBDname\n"), std::string::npos);
    EXPECT_NE(report.find("Automatic backups:\n/data/bad\xEF\xBF\xBDname/backups\n"), std::string::npos);
}

}
