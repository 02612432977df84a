#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"

class JsonWriter;

// What one profile paid of a month's shared costs, what it should have paid, and the difference. A positive
// balance means the profile paid more than its share.
struct PersonBalance {
    std::int64_t person_id;
    std::string person_name;
    std::int64_t total_paid;
    std::int64_t fair_share;
    std::int64_t balance;
};

// One counted row of the month with the part of it that falls to the payer and the part left to the others.
struct SettlementItem {
    std::int64_t transaction_id;
    std::string date;
    std::optional<std::string> description;
    std::string category_name;
    std::int64_t payer_person_id;
    std::string payer_name;
    std::int64_t full_amount;
    double split_ratio;
    std::int64_t payer_share;
    std::int64_t other_share;
};

void write_json(JsonWriter& writer, const PersonBalance& balance);
void write_json(JsonWriter& writer, const SettlementItem& item);

// The settlement of the costs in shared categories between all profiles of the household, per budget month.
// It only reads.
namespace settlement_service {

// Cents from a product in double precision: rounded half away from zero, beyond the 64-bit range the nearest
// end of it, not a number 0.
std::int64_t round_to_cents(double value);

// One entry per profile, primary first, then by id; a profile that paid nothing is listed too.
[[nodiscard]] Result<std::vector<PersonBalance>> person_balances(
    db::Connection& connection, std::int32_t year, std::int32_t month);
// The counted rows of the month, latest booking date first.
[[nodiscard]] Result<std::vector<SettlementItem>> settlement_items(
    db::Connection& connection, std::int32_t year, std::int32_t month);

}
