/*
 * Asks `get_db_path` through the dispatcher for the database's path and compares the whole JSON
 * answer. The path is the fixture's data folder with the file name appended, or an error text when
 * no folder is set.
 */
#include <gtest/gtest.h>

#include "support/dispatch.hpp"

namespace {

TEST(DatabasePath, AnswersTheFileInTheDataFolder)
{
    DispatchFixture fixture;
    fixture.app.data_dir = "/home/ann/.local/share/com.brauk.pelorquine";
    EXPECT_EQ(fixture.call("get_db_path"),
        R"({"ok":true,"value":"/home/ann/.local/share/com.brauk.pelorquine/corvanest.db"})");
    // Extra arguments are no concern of a command that reads none.
    EXPECT_EQ(fixture.call("get_db_path", R"({"unused":1})"),
        R"({"ok":true,"value":"/home/ann/.local/share/com.brauk.pelorquine/corvanest.db"})");
}

TEST(DatabasePath, NeverTakesTheDatabaseAndIgnoresWhetherTheFileExists)
{
    DispatchFixture fixture;
    fixture.app.data_dir = "/nowhere/at/all";
    // With the session lost, a command that locked it would answer session_lost instead of a path.
    fixture.lose_session();
    EXPECT_EQ(fixture.call("get_db_path"), R"({"ok":true,"value":"/nowhere/at/all/corvanest.db"})");
}

TEST(DatabasePath, AFailedLookupIsAPlainText)
{
    DispatchFixture fixture;
    fixture.app.data_dir.reset();
    EXPECT_EQ(fixture.call("get_db_path"),
        R"({"ok":false,"error":"Failed to resolve data dir: no data folder in this test"})");
}

TEST(DatabasePath, BytesThatAreNoTextBecomeReplacementCharacters)
{
    DispatchFixture fixture;
    // A lone 0xE9 is not valid UTF-8, so U+FFFD (EF BF BD) takes its place in the JSON.
    fixture.app.data_dir = std::filesystem::path("/data/caf\xe9");
    EXPECT_EQ(fixture.call("get_db_path"), "{\"ok\":true,\"value\":\"/data/caf\xEF\xBF\xBD/corvanest.db\"}");
}

}
