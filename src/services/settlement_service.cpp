#include "services/settlement_service.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "core/json_writer.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/settlement_repo.hpp"

namespace settlement_service {

namespace {

// Who shares the costs of which category: per flow group and matching key of the name, the split ratio of each
// profile's shared category of that name, the first in the profile's order where it has several.
class Sharing {
public:
    Sharing(const std::vector<Person>& persons, const std::vector<SharedCategory>& categories)
        : m_persons(persons)
    {
        for (const auto& category : categories) {
            auto& ratios = m_ratios[{ category.flow_type_group, text::normalize_match_key(category.name) }];
            ratios.try_emplace(category.person_id, category.split_ratio);
        }
    }

    // The exact share of the row that falls to each profile, in the order of the profiles. The sharers of a row
    // are its payer and every other profile with a shared category of the same group and name; each bears the
    // row in proportion to its own category's ratio (all ratios 0: in equal parts), the others nothing. When no
    // other profile has such a category, the payer bears its ratio and the others the rest in equal parts.
    // Answers also which profiles share the row.
    void shares_of_row(const SettlementRow& row, std::vector<double>& shares, std::vector<bool>& sharers)
    {
        auto count = m_persons.size();
        shares.assign(count, 0.0);
        sharers.assign(count, false);
        const auto* ratios = find(row);
        auto& weights = m_weights;
        weights.assign(count, 0.0);
        std::size_t others = 0;
        for (std::size_t index = 0; index < count; ++index) {
            const auto& person = m_persons[index];
            if (person.id == row.payer_person_id) {
                sharers[index] = true;
                weights[index] = row.split_ratio;
                continue;
            }
            if (!ratios)
                continue;
            auto ratio = ratios->find(person.id);
            if (ratio == ratios->end())
                continue;
            sharers[index] = true;
            weights[index] = ratio->second;
            ++others;
        }
        auto amount = static_cast<double>(row.signed_amount);
        if (others == 0) {
            for (std::size_t index = 0; index < count; ++index) {
                sharers[index] = true;
                shares[index] = m_persons[index].id == row.payer_person_id
                    ? amount * row.split_ratio
                    : amount * (1.0 - row.split_ratio) / static_cast<double>(count - 1);
            }
            return;
        }
        double total_weight = 0.0;
        for (std::size_t index = 0; index < count; ++index)
            total_weight += weights[index];
        // Ratios that add up to one but for the rounding of their sum (0.7 and 0.3) are taken as they are, so that
        // dividing by that sum cannot move a share across half a cent.
        if (std::abs(total_weight - 1.0) < 1e-9)
            total_weight = 1.0;
        for (std::size_t index = 0; index < count; ++index) {
            if (!sharers[index])
                continue;
            shares[index] = total_weight > 0.0 ? amount * weights[index] / total_weight
                                               : amount / static_cast<double>(others + 1);
        }
    }

private:
    using Key = std::pair<std::string, std::string>;

    const std::map<std::int64_t, double>* find(const SettlementRow& row) const
    {
        auto known = m_by_category.find(row.category_id);
        if (known != m_by_category.end())
            return known->second;
        auto found = m_ratios.find({ row.flow_type_group, text::normalize_match_key(row.category_name) });
        const auto* ratios = found == m_ratios.end() ? nullptr : &found->second;
        m_by_category.emplace(row.category_id, ratios);
        return ratios;
    }

    const std::vector<Person>& m_persons;
    std::vector<double> m_weights;
    std::map<Key, std::map<std::int64_t, double>> m_ratios;
    // The sharers' ratios of each category met, looked up once.
    mutable std::unordered_map<std::int64_t, const std::map<std::int64_t, double>*> m_by_category;
};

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

namespace {

// What apportioning works with, kept between the rows of one answer.
struct Apportioning {
    std::vector<std::int64_t> cents;
    std::vector<double> remainders;
    std::vector<std::size_t> order;
};

void apportion_into(std::span<const double> shares, std::int64_t total, Apportioning& work)
{
    auto& cents = work.cents;
    auto& remainders = work.remainders;
    cents.clear();
    remainders.clear();
    std::int64_t given = 0;
    for (double share : shares) {
        double floor = std::floor(share);
        cents.push_back(round_to_cents(floor));
        remainders.push_back(share - floor);
        given += cents.back();
    }
    auto& order = work.order;
    order.resize(shares.size());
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
}

// One bank line on an account, named by the copies of it that the profiles hold.
struct LineKey {
    std::int64_t account_id;
    std::string_view batch;
    std::string_view hash;
    bool operator==(const LineKey&) const = default;
};

struct LineKeyHash {
    std::size_t operator()(const LineKey& key) const
    {
        auto seed = std::hash<std::string_view> {}(key.hash);
        seed ^= std::hash<std::string_view> {}(key.batch) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        seed ^= std::hash<std::int64_t> {}(key.account_id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

std::optional<LineKey> line_of(const SettlementRow& row)
{
    if (!row.joint_account_name || !row.account_id || !row.import_batch_id || !row.import_hash)
        return std::nullopt;
    return LineKey { *row.account_id, *row.import_batch_id, *row.import_hash };
}

}

std::vector<std::int64_t> apportion(const std::vector<double>& shares, std::int64_t total)
{
    Apportioning work;
    apportion_into(shares, total, work);
    return std::move(work.cents);
}

Result<std::vector<PersonBalance>> person_balances(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto rows = TRY(settlement_repo::list_rows(connection, year, month));
    std::erase_if(rows, [](const SettlementRow& row) { return row.joint_account_name.has_value(); });
    auto persons = TRY(person_repo::list_persons(connection));
    auto categories = TRY(settlement_repo::list_shared_categories(connection));
    Sharing sharing(persons, categories);

    std::unordered_map<std::int64_t, std::int64_t> paid;
    for (const auto& row : rows)
        paid[row.payer_person_id] = TRY(money::add(paid[row.payer_person_id], row.signed_amount));

    // Each profile's share is summed over every row of the month and made whole cents once at the end, so that the
    // roundings of single rows do not pile up; the profiles' shares are made whole together, so that they add up
    // to what was counted and the balances to nothing. A tie goes to the profile made first.
    std::vector<double> by_profile(persons.size(), 0.0);
    std::vector<double> row_shares;
    std::vector<bool> sharers;
    for (const auto& row : rows) {
        sharing.shares_of_row(row, row_shares, sharers);
        for (std::size_t index = 0; index < persons.size(); ++index)
            by_profile[index] += row_shares[index];
    }
    std::vector<std::size_t> by_id(persons.size());
    for (std::size_t index = 0; index < by_id.size(); ++index)
        by_id[index] = index;
    std::ranges::sort(by_id, {}, [&](std::size_t index) { return persons[index].id; });
    std::vector<double> shares;
    shares.reserve(persons.size());
    double counted = 0.0;
    for (std::size_t index : by_id) {
        shares.push_back(by_profile[index]);
        counted += by_profile[index];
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
    auto rows = TRY(settlement_repo::list_rows(connection, year, month));
    auto persons = TRY(person_repo::list_persons(connection));
    auto categories = TRY(settlement_repo::list_shared_categories(connection));
    Sharing sharing(persons, categories);
    // Each profile linked to a joint account holds a copy of every bank line imported into it. The line is shown
    // once, through the copy with the lowest id (the importer's), with that copy's parts. The keys look into the
    // rows, which outlive the map.
    std::unordered_map<LineKey, std::int64_t, LineKeyHash> shown_copy;
    for (const auto& row : rows) {
        auto line = line_of(row);
        if (!line)
            continue;
        auto [at, added] = shown_copy.try_emplace(*line, row.transaction_id);
        if (!added)
            at->second = std::min(at->second, row.transaction_id);
    }

    std::vector<SettlementItem> items;
    items.reserve(rows.size());
    std::vector<double> row_shares;
    std::vector<bool> sharers;
    std::vector<double> other_parts;
    Apportioning work;
    for (auto& row : rows) {
        if (auto line = line_of(row); line && shown_copy.at(*line) != row.transaction_id)
            continue;
        sharing.shares_of_row(row, row_shares, sharers);
        auto payer = std::ranges::find(persons, row.payer_person_id, &Person::id) - persons.begin();
        bool payer_known = static_cast<std::size_t>(payer) < persons.size();
        // The payer's part is rounded on its own, as with two profiles; what is left is divided among the other
        // sharers by largest remainder, so that the parts add up to the row.
        std::int64_t payer_share = payer_known
            ? round_to_cents(row_shares[payer])
            : round_to_cents(static_cast<double>(row.signed_amount) * row.split_ratio);
        std::int64_t other_share = TRY(money::subtract(row.signed_amount, payer_share));
        other_parts.clear();
        std::size_t sharing_count = 0;
        for (std::size_t index = 0; index < persons.size(); ++index) {
            if (!sharers[index])
                continue;
            ++sharing_count;
            if (static_cast<std::ptrdiff_t>(index) != payer)
                other_parts.push_back(row_shares[index]);
        }
        apportion_into(other_parts, other_share, work);
        std::vector<PersonShare> shares;
        shares.reserve(sharing_count);
        std::size_t next_other = 0;
        for (std::size_t index = 0; index < persons.size(); ++index) {
            if (!sharers[index])
                continue;
            bool is_payer = static_cast<std::ptrdiff_t>(index) == payer;
            shares.push_back(PersonShare {
                .person_id = persons[index].id,
                .share = is_payer ? payer_share : work.cents[next_other++],
            });
        }
        items.push_back(SettlementItem {
            .transaction_id = row.transaction_id,
            .date = std::move(row.date),
            .description = std::move(row.description),
            .category_name = std::move(row.category_name),
            .payer_person_id = row.payer_person_id,
            .payer_name = payer_known ? persons[payer].name : std::string(),
            .full_amount = row.signed_amount,
            .split_ratio = row.split_ratio,
            .payer_share = payer_share,
            .other_share = other_share,
            .paid_from_account = std::move(row.joint_account_name),
            .counterparty = std::move(row.counterparty),
            .shares = std::move(shares),
        });
    }
    return items;
}

}
