/*
 * Covers how a command name finds its handler, how arguments of an unexpected shape are treated,
 * and what commands answer after an exception has passed through a held session lock.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include "support/dispatch.hpp"

namespace {

TEST(Dispatcher, MatchesWholeNamesByteForByte)
{
    DispatchFixture fixture;
    for (const char* handled : { "get_settings", "update_setting" })
        EXPECT_NE(fixture.call(handled, R"({"key":"k","value":"v"})"), "not handled") << handled;
    // The digit strings are 8 and 34 bytes long, one outside each end of the registered range of 9
    // to 33. The last entry needs its explicit length: 12 letters plus a NUL make 13 bytes, while
    // a bare literal would stop at the NUL and match.
    const std::string unknown[] = { "Get_settings", "get_settings ", "get_setting", " get_settings", "GET_SETTINGS",
        "12345678", "1234567890123456789012345678901234", "", std::string("get_settings\0", 13) };
    for (const auto& name : unknown)
        EXPECT_EQ(fixture.call(name), "not handled") << name;
    EXPECT_EQ(commands::unknown_command_text("list_tagz"), "Command list_tagz not found");
}

TEST(Dispatcher, RegisteredNamesAreNineToThirtyThreeBytes)
{
    for (auto name : commands::command_names()) {
        EXPECT_GE(name.size(), 9u) << name;
        EXPECT_LE(name.size(), 33u) << name;
    }
}

TEST(Dispatcher, ExtraMembersAndNonObjectArgumentsBehaveAsTheRulesSay)
{
    DispatchFixture fixture;
    auto plain = fixture.call("get_settings");
    EXPECT_EQ(fixture.call("get_settings", R"({"personId":1})"), plain);
    EXPECT_EQ(fixture.call("get_settings", "[1,2]"), plain);
    // An array is not read by position, so `key` counts as missing although two values were sent.
    EXPECT_EQ(fixture.call("update_setting", R"(["key","value"])"),
        R"({"ok":false,"error":"invalid args `key` for command `update_setting`: command update_setting missing required key key"})");
}

// The lock guard sees an exception unwinding through it and marks the session lost for good.
TEST(Dispatcher, AnInternalFailureUnderTheLockLosesTheSession)
{
    DispatchFixture fixture;
    try {
        // The guard must live inside the try block, so that it is destroyed while the exception is
        // still unwinding.
        auto lock = fixture.state().lock();
        ASSERT_TRUE(lock);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    const char* lost
        = R"({"ok":false,"error":{"code":null,"kind":"session_lost","message":"The database session failed after an internal error. Please restart the app."}})";
    EXPECT_EQ(fixture.call("get_settings"), lost);
    EXPECT_EQ(fixture.call("update_setting", R"({"key":"a","value":"b"})"), lost);
    // Asking again shows that reporting the loss does not clear it.
    EXPECT_EQ(fixture.call("get_settings"), lost);
    // A malformed call is still refused by its wrapper before anything is locked.
    EXPECT_EQ(fixture.call("update_setting", "{}"),
        R"({"ok":false,"error":"invalid args `key` for command `update_setting`: command update_setting missing required key key"})");
}

}
