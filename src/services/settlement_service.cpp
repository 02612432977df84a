#include "services/settlement_service.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/dates.hpp"
#include "core/json_writer.hpp"
#include "db/money.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/settlement_repo.hpp"
#include "repositories/transaction_repo.hpp"

namespace settlement_service {

namespace {

// The share of one row that falls to one profile. The payer bears its category's ratio; what is left is
// divided evenly among the other profiles, so that the shares of one row add up to the row. A profile alone in
// the household has nobody to share with and bears only its ratio of what it paid.
double share_of_row(const SettlementShareRow& row, std::int64_t person_id, std::size_t person_count)
{
    auto amount = static_cast<double>(row.signed_amount);
    if (row.payer_person_id == person_id)
        return amount * row.split_ratio;
    if (person_count < 2)
        return 0.0;
    return amount * (1.0 - row.split_ratio) / static_cast<double>(person_count - 1);
}

}

std::int64_t round_to_cents(double value)
{
    if (std::isnan(value))
        return 0;
    double rounded = std::round(value);
    // 2^63 is the first double above the range; -2^63 itself is still inside it.
    constexpr double UPPER = 9223372036854775808.0;
    if (rounded >= UPPER)
        return std::numeric_limits<std::int64_t>::max();
    if (rounded < -UPPER)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

Result<std::vector<PersonBalance>> person_balances(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto rows = TRY(settlement_repo::list_share_rows(connection, core::month_prefix(year, month)));
    auto persons = TRY(person_repo::list_persons(connection));

    std::unordered_map<std::int64_t, std::int64_t> paid;
    for (const auto& row : rows)
        paid[row.payer_person_id] = TRY(money::add(paid[row.payer_person_id], row.signed_amount));

    std::vector<PersonBalance> balances;
    balances.reserve(persons.size());
    for (const auto& person : persons) {
        // Each profile's share is summed over every row of the month and rounded once at the end, so that the
        // roundings of single rows do not pile up.
        double share = 0.0;
        for (const auto& row : rows)
            share += share_of_row(row, person.id, persons.size());
        auto found = paid.find(person.id);
        std::int64_t total_paid = found == paid.end() ? 0 : found->second;
        std::int64_t fair_share = round_to_cents(share);
        balances.push_back(PersonBalance {
            .person_id = person.id,
            .person_name = person.name,
            .total_paid = total_paid,
            .fair_share = fair_share,
            .balance = TRY(money::subtract(total_paid, fair_share)),
        });
    }
    return balances;
}

Result<std::vector<SettlementItem>> settlement_items(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto rows = TRY(settlement_repo::list_item_rows(connection, core::month_prefix(year, month)));
    std::vector<SettlementItem> items;
    items.reserve(rows.size());
    for (auto& row : rows) {
        std::int64_t payer_share = round_to_cents(static_cast<double>(row.signed_amount) * row.split_ratio);
        std::int64_t other_share = TRY(money::subtract(row.signed_amount, payer_share));
        items.push_back(SettlementItem {
            .transaction_id = row.transaction_id,
            .date = std::move(row.date),
            .description = std::move(row.description),
            .category_name = std::move(row.category_name),
            .payer_person_id = row.payer_person_id,
            .payer_name = std::move(row.payer_name),
            .full_amount = row.signed_amount,
            .split_ratio = row.split_ratio,
            .payer_share = payer_share,
            .other_share = other_share,
        });
    }
    return items;
}

}
