#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The JSON text of a stored transaction as the commands answer it and the audit rows hold it, for the tests that
// compare a whole row as text. Its members and their order are written out here, apart from the record's
// description, so that a member that moves or goes missing fails those tests; a member the record gains is one
// line here. A test names the values its row has: every member without a default, and those of the others that
// differ. The defaults are those of the first expense of the first profile on its first account, with nothing else.
struct StoredTransaction {
    std::int64_t id = 1;
    std::int64_t person_id = 1;
    std::int64_t account_id = 1;
    std::optional<std::int64_t> destination_account_id = std::nullopt;
    std::string date;
    std::string effective_date;
    std::string flow_type = "outflow";
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> description = std::nullopt;
    std::optional<std::int64_t> recurring_id = std::nullopt;
    std::optional<std::string> generated_for_period = std::nullopt;
    std::optional<std::string> import_hash = std::nullopt;
    std::optional<std::string> import_batch_id = std::nullopt;
    std::optional<std::string> counterparty = std::nullopt;
    bool is_refund = false;
    std::optional<std::string> counter_account = std::nullopt;
    std::optional<std::string> mutation_type = std::nullopt;
    std::optional<std::string> memo = std::nullopt;
    bool has_splits = false;
    std::vector<std::int64_t> split_category_ids = {};
};

inline std::string stored_transaction_text(const StoredTransaction& row)
{
    auto nullable = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nullptr; };
    return nlohmann::ordered_json {
        { "id", row.id },
        { "person_id", row.person_id },
        { "account_id", row.account_id },
        { "destination_account_id", nullable(row.destination_account_id) },
        { "date", row.date },
        { "effective_date", row.effective_date },
        { "flow_type", row.flow_type },
        { "category_id", row.category_id },
        { "amount", row.amount },
        { "description", nullable(row.description) },
        { "recurring_id", nullable(row.recurring_id) },
        { "generated_for_period", nullable(row.generated_for_period) },
        { "import_hash", nullable(row.import_hash) },
        { "import_batch_id", nullable(row.import_batch_id) },
        { "counterparty", nullable(row.counterparty) },
        { "is_refund", row.is_refund },
        { "counter_account", nullable(row.counter_account) },
        { "mutation_type", nullable(row.mutation_type) },
        { "memo", nullable(row.memo) },
        { "has_splits", row.has_splits },
        { "split_category_ids", row.split_category_ids },
    }
        .dump();
}
