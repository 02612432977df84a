/*
 * Sends commands amounts on both sides of the limit and compares the answers. A table pairs each
 * command with a builder that puts one amount into otherwise complete arguments, and with the
 * label its refusal starts with. One test walks that table against the fixture's database, and a
 * second sends an oversized split part for a transaction it has just created. Arguments go in as
 * JSON text, and a refusal is compared as a whole answer, wording included.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

// Every command that takes an amount takes at most 10^13 cents (a hundred billion euro) either way: with such
// amounts no total of a household's ledger can leave the 64-bit range, so no figure answers "integer overflow".
namespace {

using nlohmann::json;

// The largest amount taken. The refusal texts below spell it out again, in cents and in whole
// units, so a change here needs those strings changed as well.
constexpr std::int64_t LIMIT = 10'000'000'000'000;

struct AmountCase {
    const char* command;
    // The arguments with the amount under test.
    json (*arguments)(std::int64_t amount);
    // Opens the expected refusal, and in the trace tells the two create_debt rows apart.
    const char* field;
    // Whether a negative amount is one the command takes at all (a balance).
    bool signed_amount = false;
};

json transaction(std::int64_t amount)
{
    // Nested under "cmd" with snake_case keys, unlike the other builders, which put camelCase keys
    // at the top level.
    return { { "cmd",
        { { "person_id", 1 }, { "account_id", 1 }, { "date", "2024-03-15" }, { "flow_type", "outflow" },
            { "category_id", 2 }, { "amount", amount }, { "description", "Shop" } } } };
}

json budget(std::int64_t amount)
{
    return { { "personId", 1 }, { "categoryId", 2 }, { "year", 2026 }, { "month", 1 }, { "plannedAmount", amount } };
}

json recurring(std::int64_t amount)
{
    return { { "personId", 1 }, { "name", "Huur" }, { "flowType", "outflow" }, { "categoryId", 3 },
        { "amount", amount }, { "billingCycle", "monthly" }, { "billingDay", 1 }, { "startDate", "2025-01-01" },
        { "accountId", 1 }, { "autoCreate", false } };
}

json commitment(std::int64_t amount)
{
    return { { "personId", 1 }, { "name", "Verzekering" }, { "categoryId", 4 }, { "amount", amount },
        { "period", "yearly" }, { "startDate", "2025-01-01" }, { "endDate", nullptr }, { "allocationMode", "cadence" },
        { "autoLink", false }, { "recurringItemId", nullptr } };
}

json debt_original(std::int64_t amount)
{
    return { { "personId", 1 }, { "name", "Studieschuld" }, { "originalAmount", amount }, { "currentBalance", 500000 },
        { "interestRate", 2.5 }, { "minimumPayment", 20000 }, { "startDate", "2020-09-01" }, { "categoryId", 5 } };
}

json debt_balance(std::int64_t amount)
{
    // An original amount well inside the limit, so that the balance put in below is the one amount
    // that can be refused for its size.
    auto arguments = debt_original(1000000);
    arguments["currentBalance"] = amount;
    return arguments;
}

json goal(std::int64_t amount)
{
    return { { "personId", 1 }, { "name", "Buffer" }, { "targetAmount", amount }, { "targetDate", "2026-12-31" },
        { "categoryId", 6 } };
}

json balance_snapshot(std::int64_t amount)
{
    return { { "accountId", 1 }, { "date", "2026-01-01" }, { "balance", amount } };
}

class AmountLimit : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        sql(R"(
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1);
        )");
    }
};

TEST_F(AmountLimit, EveryCommandTakesTenToTheThirteenCentsAndRefusesOneMore)
{
    const std::vector<AmountCase> cases = {
        { "create_transaction", transaction, "Amount" },
        { "set_budget", budget, "Planned amount" },
        { "create_recurring", recurring, "Amount" },
        { "create_commitment", commitment, "Amount" },
        { "create_debt", debt_original, "Original amount" },
        { "create_debt", debt_balance, "Current balance" },
        { "create_goal", goal, "Target amount" },
        { "set_balance_snapshot", balance_snapshot, "Balance", true },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.command) + " " + entry.field);
        // One cent over catches an off-by-one in the comparison; the largest integer catches
        // arithmetic that overflows before it compares.
        std::vector<std::int64_t> refused_amounts = { LIMIT + 1, INT64_MAX };
        std::vector<std::int64_t> taken_amounts = { LIMIT };
        if (entry.signed_amount) {
            // INT64_MIN has no positive counterpart in 64 bits, so a check that negated the amount
            // before comparing would overflow on it.
            refused_amounts.insert(refused_amounts.end(), { -LIMIT - 1, INT64_MIN });
            taken_amounts.push_back(-LIMIT);
        }
        for (auto amount : refused_amounts) {
            SCOPED_TRACE(amount);
            EXPECT_EQ(f.call(entry.command, entry.arguments(amount).dump()),
                refused("validation",
                    std::string(entry.field)
                        + " is too large: at most 10000000000000 cents (100,000,000,000.00) either way"));
        }
        for (auto amount : taken_amounts) {
            SCOPED_TRACE(amount);
            auto answer = f.call(entry.command, entry.arguments(amount).dump());
            // The value differs per command, so just ok is checked, with the whole answer printed
            // on failure.
            EXPECT_TRUE(json::parse(answer)["ok"].get<bool>()) << answer;
        }
    }
}

// A split's parts are bounded as its parent is.
TEST_F(AmountLimit, ASplitPartBeyondTheLimitIsRefused)
{
    auto created = json::parse(f.call("create_transaction", transaction(LIMIT).dump()));
    ASSERT_TRUE(created["ok"].get<bool>()) << created;
    auto id = created["value"]["id"].get<std::int64_t>();
    // The parts add up to LIMIT + 2 and not to the parent's LIMIT, so the text expected below also
    // pins that the size of a part is what gets reported.
    auto parts
        = json::array({ { { "category_id", 2 }, { "amount", LIMIT + 1 } }, { { "category_id", 3 }, { "amount", 1 } } });
    EXPECT_EQ(f.call("set_transaction_splits",
                  json({ { "personId", 1 }, { "transactionId", id }, { "splits", parts } }).dump()),
        refused(
            "validation", "A split amount is too large: at most 10000000000000 cents (100,000,000,000.00) either way"));
}

}
