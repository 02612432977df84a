/*
 * Feeds JSON request lines through the commands' request path and compares the complete answer
 * text. Each test builds an Operations object, which joins the dispatch fixture to the built-in
 * operations and gives them an opener that notes an address instead of opening it. The answers
 * show what the caller gets; the opened list and the fixture's restart counter show what happened
 * behind them.
 */
#include "shell/operations.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/dispatch.hpp"

// The window's built-in operations on the commands' request path, with a recording opener in place of the
// system's handler.
namespace {

// Member order matters: operations is built last, from fixture.app and a lambda that captures this
// and uses opened and open_failure. The object must stay where it was built, since the lambda
// keeps its address.
struct Operations {
    DispatchFixture fixture;
    std::vector<std::string> opened;
    std::optional<std::string> open_failure;
    shell::BuiltInOperations operations { "0.9.1", nullptr, "the running program's file cannot be found", fixture.app,
        [this](const std::string& url) {
            // Noted before the outcome is returned, so an opening that fails is in the list too.
            // An empty open_failure means success.
            opened.push_back(url);
            return open_failure;
        } };

    std::optional<std::string> call(const std::string& line)
    {
        return commands::handle_request(fixture.context(), line, commands::DropLines::Refused, &operations);
    }
};

TEST(BuiltInOperations, AnswerInTheCommandsEnvelope)
{
    Operations o;
    // In these raw strings a backslash and n are two characters; reading the JSON turns them into
    // a line break, and the answer escapes it again. A request without an id is answered with id
    // null.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"id":3,"cmd":"shell:version"})", R"({"id":3,"ok":true,"value":"0.9.1"})" },
        { R"({"cmd":"shell:exit"})", R"({"id":null,"ok":false,"error":"Command shell:exit not allowed"})" },
        { R"({"cmd":"shell:open_url"})",
            R"({"id":null,"ok":false,"error":"invalid args `url` for command `shell:open_url`: command shell:open_url missing required key url"})" },
        { R"({"cmd":"shell:open_url","args":{"url":5}})",
            R"({"id":null,"ok":false,"error":"invalid args `url` for command `shell:open_url`: invalid type: integer `5`, expected a string"})" },
        { R"({"cmd":"shell:open_url","args":{"url":"ftp://example.org/file"}})",
            R"({"id":null,"ok":false,"error":"Opening ftp://example.org/file is not allowed"})" },
        { R"({"cmd":"shell:open_url","args":{"url":"file:///etc/passwd"}})",
            R"({"id":null,"ok":false,"error":"Opening file:///etc/passwd is not allowed"})" },
        // A line break would reach the handler's command line; user information shows one host and means another.
        { R"({"cmd":"shell:open_url","args":{"url":"https://example.org/\nsecond"}})",
            R"({"id":null,"ok":false,"error":"Opening https://example.org/\nsecond is not allowed"})" },
        { R"({"cmd":"shell:open_url","args":{"url":"https://user:pw@example.org/"}})",
            R"({"id":null,"ok":false,"error":"Opening https://user:pw@example.org/ is not allowed"})" },
        { R"({"id":1,"cmd":"shell:update_check"})",
            R"({"id":1,"ok":false,"error":"Updates are not available: the running program's file cannot be found"})" },
        { R"({"id":2,"cmd":"shell:update_install"})",
            R"({"id":2,"ok":false,"error":"Updates are not available: the running program's file cannot be found"})" },
        { R"({"cmd":"shel:version"})", R"({"id":null,"ok":false,"error":"Command shel:version not found"})" },
        // Refused as every request is, before any operation runs.
        { R"({"id":[1],"cmd":"shell:version"})",
            R"({"id":null,"ok":false,"error":"invalid request id: invalid type: sequence, expected an integer, a string or null"})" },
    };
    for (auto [line, answer] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(o.call(line), answer);
    }
    EXPECT_TRUE(o.opened.empty()) << "no refused address reaches the opener";
}

TEST(BuiltInOperations, AnAdmittedAddressGoesToTheOpener)
{
    Operations o;
    EXPECT_EQ(o.call(R"({"id":1,"cmd":"shell:open_url","args":{"url":"https://example.org/help"}})"),
        R"({"id":1,"ok":true,"value":null})");
    o.open_failure = "no handler";
    EXPECT_EQ(o.call(R"({"id":2,"cmd":"shell:open_url","args":{"url":"mailto:help@example.org"}})"),
        R"({"id":2,"ok":false,"error":"Could not open mailto:help@example.org: no handler"})");
    // A mail address reaches the opener with its subject and body only.
    o.open_failure.reset();
    // The attach part comes first in the query, so dropping it must also leave subject directly
    // after the question mark.
    EXPECT_EQ(
        o.call(
            R"({"id":3,"cmd":"shell:open_url","args":{"url":"mailto:a@example.org?attach=/etc/passwd&subject=Hi"}})"),
        R"({"id":3,"ok":true,"value":null})");
    // The list fixes the order and shows that the second address was handed over although opening
    // it failed.
    EXPECT_EQ(o.opened,
        (std::vector<std::string> {
            "https://example.org/help", "mailto:help@example.org", "mailto:a@example.org?subject=Hi" }));
}

TEST(BuiltInOperations, RelaunchRestartsTheApplication)
{
    Operations o;
    EXPECT_EQ(o.call(R"({"id":1,"cmd":"shell:relaunch"})"), R"({"id":1,"ok":true,"value":null})");
    // The fixture's app counts restarts, so one request must give exactly one.
    EXPECT_EQ(o.fixture.app.restarts, 1);
}

}
