// The writes whose event the command table names beside them: the event follows a write that went through, once
// and without a payload, and a refused write tells the page nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

namespace {

class ChangeEvents : public ::testing::Test, public DispatchDb { };

struct Case {
    std::string command;
    std::string arguments;
    std::string event;
};

// What the seeded household holds: profile 1 with its seeded categories (2 is groceries, 3 another expense), and
// no accounts, tags, recurring items or commitments yet.
const std::vector<Case> ACCEPTED = {
    { "delete_category", R"({"id":3})", "categories:changed" },
    { "merge_categories", R"({"sourceId":3,"targetId":2})", "categories:changed" },
};

const std::vector<Case> REFUSED = {
    { "delete_account", R"({"id":999})", "accounts:changed" },
    { "merge_categories", R"({"sourceId":2,"targetId":2})", "categories:changed" },
    { "delete_recurring", R"({"id":999})", "recurring:changed" },
    { "delete_commitment", R"({"id":999})", "commitments:changed" },
    { "set_transaction_tags", R"({"transactionId":999,"tagIds":[999]})", "tags:changed" },
    { "update_recurring", R"({"id":999})", "recurring:changed" },
};

TEST_F(ChangeEvents, AWriteThatWentThroughTellsItsEventOnce)
{
    for (const Case& c : ACCEPTED) {
        SCOPED_TRACE(c.command);
        f.app.events.clear();
        answer_value(f.call(c.command, c.arguments));
        ASSERT_EQ(f.app.events.size(), 1u);
        EXPECT_EQ(f.app.events[0].name, c.event);
        EXPECT_EQ(f.app.events[0].payload, "null");
    }
}

TEST_F(ChangeEvents, ARefusedWriteTellsNothing)
{
    for (const Case& c : REFUSED) {
        SCOPED_TRACE(c.command);
        f.app.events.clear();
        auto answer = nlohmann::json::parse(f.call(c.command, c.arguments));
        EXPECT_FALSE(answer["ok"].get<bool>()) << answer.dump();
        EXPECT_TRUE(f.app.events.empty());
    }
}

}
