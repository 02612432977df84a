#include "services/settlement_service.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/dates.hpp"
#include "core/json_writer.hpp"
#include "db/money.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/settlement_repo.hpp"

namespace settlement_service {

namespace {

// The share of one row that falls to one profile. The payer bears its category's ratio; what is left is
// divided evenly among the other profiles, so that the shares of one row add up to the row. A profile alone in
// the household has nobody to share with and bears only its ratio of what it paid.
double share_of_row(const SettlementRow& row, std::int64_t person_id, std::size_t person_count)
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

std::vector<std::int64_t> apportion(const std::vector<double>& shares, std::int64_t total)
{
    std::vector<std::int64_t> cents;
    std::vector<double> remainders;
    cents.reserve(shares.size());
    remainders.reserve(shares.size());
    std::int64_t given = 0;
    for (double share : shares) {
        double floor = std::floor(share);
        cents.push_back(round_to_cents(floor));
        remainders.push_back(share - floor);
        given += cents.back();
    }
    std::vector<std::size_t> order(shares.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::ranges::stable_sort(order, std::ranges::greater {}, [&](std::size_t index) { return remainders[index]; });
    // Rounding down leaves fewer cents than shares to give; the products of the ratios in double precision may
    // leave the sum a cent off either way, which the same order settles.
    std::int64_t left = total - given;
    for (std::size_t step = 0; left > 0 && !order.empty(); ++step, --left)
        ++cents[order[step % order.size()]];
    for (std::size_t step = 0; left < 0 && !order.empty(); ++step, ++left)
        --cents[order[order.size() - 1 - step % order.size()]];
    return cents;
}

Result<std::vector<PersonBalance>> person_balances(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto rows = TRY(settlement_repo::list_rows(connection, core::month_prefix(year, month)));
    std::erase_if(rows, [](const SettlementRow& row) { return row.joint_account_name.has_value(); });
    auto persons = TRY(person_repo::list_persons(connection));

    std::unordered_map<std::int64_t, std::int64_t> paid;
    for (const auto& row : rows)
        paid[row.payer_person_id] = TRY(money::add(paid[row.payer_person_id], row.signed_amount));

    // Each profile's share is summed over every row of the month and made whole cents once at the end, so that the
    // roundings of single rows do not pile up; the profiles' shares are made whole together, so that they add up
    // to what was counted and the balances to nothing. A tie goes to the profile made first.
    std::vector<std::size_t> by_id(persons.size());
    for (std::size_t index = 0; index < by_id.size(); ++index)
        by_id[index] = index;
    std::ranges::sort(by_id, {}, [&](std::size_t index) { return persons[index].id; });
    std::vector<double> shares;
    shares.reserve(persons.size());
    double counted = 0.0;
    for (std::size_t index : by_id) {
        double share = 0.0;
        for (const auto& row : rows)
            share += share_of_row(row, persons[index].id, persons.size());
        shares.push_back(share);
        counted += share;
    }
    auto whole = apportion(shares, round_to_cents(counted));
    std::vector<std::int64_t> fair_shares(persons.size());
    for (std::size_t at = 0; at < by_id.size(); ++at)
        fair_shares[by_id[at]] = whole[at];

    std::vector<PersonBalance> balances;
    balances.reserve(persons.size());
    for (std::size_t index = 0; index < persons.size(); ++index) {
        const auto& person = persons[index];
        auto found = paid.find(person.id);
        std::int64_t total_paid = found == paid.end() ? 0 : found->second;
        balances.push_back(PersonBalance {
            .person_id = person.id,
            .person_name = person.name,
            .total_paid = total_paid,
            .fair_share = fair_shares[index],
            .balance = TRY(money::subtract(total_paid, fair_shares[index])),
        });
    }
    return balances;
}

Result<std::vector<SettlementItem>> settlement_items(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto rows = TRY(settlement_repo::list_rows(connection, core::month_prefix(year, month)));
    // Each profile linked to a joint account holds a copy of every bank line imported into it. The line is shown
    // once, through the copy with the lowest id (the importer's), with that copy's parts.
    using LineKey = std::tuple<std::int64_t, std::string, std::string>;
    std::map<LineKey, std::int64_t> shown_copy;
    for (const auto& row : rows) {
        if (!row.joint_account_name || !row.account_id || !row.import_batch_id || !row.import_hash)
            continue;
        auto [at, added] = shown_copy.try_emplace(
            LineKey { *row.account_id, *row.import_batch_id, *row.import_hash }, row.transaction_id);
        if (!added)
            at->second = std::min(at->second, row.transaction_id);
    }
    auto is_other_copy = [&](const SettlementRow& row) {
        if (!row.joint_account_name || !row.account_id || !row.import_batch_id || !row.import_hash)
            return false;
        return shown_copy.at(LineKey { *row.account_id, *row.import_batch_id, *row.import_hash }) != row.transaction_id;
    };

    std::vector<SettlementItem> items;
    items.reserve(rows.size());
    for (auto& row : rows) {
        if (is_other_copy(row))
            continue;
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
            .paid_from_account = std::move(row.joint_account_name),
            .counterparty = std::move(row.counterparty),
        });
    }
    return items;
}

}
