#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"

// One counted row of a month's shared costs as the balances need it: who paid, how much (negative for a
// refund) and the share of it that the category gives to the payer.
struct SettlementShareRow {
    std::int64_t payer_person_id;
    std::int64_t signed_amount;
    double split_ratio;
};

// One counted row with what the item list shows of it. A split transaction gives one row per part in a shared
// category, under the part's category.
struct SettlementItemRow {
    std::int64_t transaction_id;
    std::string date;
    std::optional<std::string> description;
    std::string category_name;
    std::int64_t payer_person_id;
    std::string payer_name;
    std::int64_t signed_amount;
    double split_ratio;
};

// The shared costs of a budget month, over every profile. A row counts when its category (the part's category
// for a split part) has the scope "shared", whatever the flow type and whether the category is archived; a
// transaction with splits counts only through its parts. The month is a prefix "YYYY-MM" of the effective date.
namespace settlement_repo {

// Ordered by payer; rows of one payer in the order the database yields them.
[[nodiscard]] Result<std::vector<SettlementShareRow>> list_share_rows(
    db::Connection& connection, std::string_view period);
// Ordered by booking date, latest first; rows of one date in the order the database yields them.
[[nodiscard]] Result<std::vector<SettlementItemRow>> list_item_rows(
    db::Connection& connection, std::string_view period);

}
