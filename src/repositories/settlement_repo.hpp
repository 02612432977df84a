#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

// One counted row of a month's shared costs: a transaction without splits, or one part of a split transaction
// in a shared category, under the part's category.
struct SettlementRow {
    std::int64_t transaction_id;
    std::string date;
    std::optional<std::string> description;
    std::optional<std::string> counterparty;
    std::string category_name;
    std::string flow_type_group;
    std::int64_t category_id;
    std::int64_t payer_person_id;
    // Negative for a refund.
    std::int64_t signed_amount;
    double split_ratio;
    // The account's name when the money came from the household's common pot: two or more profiles count the
    // row's account, or the bank line was also given to a profile that has since lost the account. Absent for a
    // row on an account of the payer's own.
    std::optional<std::string> joint_account_name;
    // What names one bank line on a joint account: every profile linked to it holds its own copy of the line,
    // with the same account, batch and hash. Absent for a row typed or generated on the account; the batch and hash
    // are read only for a row on a joint account or on one that a profile no longer has.
    std::optional<std::int64_t> account_id;
    std::optional<std::string> import_batch_id;
    std::optional<std::string> import_hash;
};

// A shared category of one profile, as the settlement compares the profiles' categories: by flow group and name.
struct SharedCategory {
    std::int64_t person_id;
    std::string name;
    std::string flow_type_group;
    double split_ratio;
    bool is_archived;
};

// The shared costs of a budget month, over every profile. A row counts when its category (the part's category
// for a split part) has the scope "shared", whatever the flow type and whether the category is archived; a
// transaction with splits counts only through its parts. The month is that of the effective date.
// A row on an account that its profile does not count (transaction_repo::counted_accounts_sql) does not count.
namespace settlement_repo {

// Ordered by booking date, latest first; rows of one date by transaction and part.
[[nodiscard]] Result<std::vector<SettlementRow>> list_rows(
    db::Connection& connection, std::int32_t year, std::int32_t month);

// Every shared category of every profile, live or archived: per profile the live ones first, each group in the
// profile's own order (sort order, then name).
[[nodiscard]] Result<std::vector<SharedCategory>> list_shared_categories(db::Connection& connection);

// The look-up of a bank line's copy held by a profile that no longer has the line's account: (hash, account, batch,
// profile) of the copy.
const std::string& former_holder_copy_sql();

}
