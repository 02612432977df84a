#include "services/suggestion_service.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"

bool compare_suggestions(const RecurringSuggestion& a, const RecurringSuggestion& b)
{
    if (a.months_seen != b.months_seen)
        return a.months_seen > b.months_seen;
    if (a.amount_cv != b.amount_cv)
        return a.amount_cv < b.amount_cv;
    return a.typical_amount > b.typical_amount;
}

namespace suggestion_service {

namespace {

// Pairs of (matching key, flow type) that a recurring item or commitment already covers.
using TrackedSet = std::set<std::pair<std::string, std::string>>;

// A group with more than three amounts whose spread is above DROPPED_CV is too uneven to suggest. With three
// or fewer, one odd amount weighs too much to judge the group by, so it is kept and only marked as uneven.
constexpr double DROPPED_CV = 0.5;
constexpr std::size_t MAX_AMOUNTS_KEPT_WHATEVER_SPREAD = 3;
constexpr double HIGH_VARIANCE_CV = 0.3;

// Everything gathered for one (matching key, flow type) while the rows are read.
struct Group {
    std::string key;
    std::string flow_type;
    std::string display;
    std::vector<std::int64_t> amounts;
    std::unordered_map<std::string, std::int64_t> month_hits;
    // Ordered by id, so that the first of the most used categories is the smallest id.
    std::map<std::int64_t, std::int64_t> category_rows;
    std::string last_seen;
    std::string first_seen;
};

Result<TrackedSet> tracked_set(db::Connection& connection, std::int64_t person_id)
{
    TrackedSet tracked;
    for (auto& [name, flow_type] : TRY(suggestion_repo::tracked_names(connection, person_id))) {
        std::string key = text::normalize_match_key(name);
        if (!key.empty())
            tracked.emplace(std::move(key), std::move(flow_type));
    }
    return tracked;
}

// A group looks monthly when fewer than half of its months have two or more rows: the middle of the sorted
// per-month counts (the upper middle one for an even number of months) is 1. A group without a single
// readable month has nothing to measure and does not look monthly.
bool looks_monthly(const Group& group)
{
    std::vector<std::int64_t> hits;
    hits.reserve(group.month_hits.size());
    for (const auto& [month, count] : group.month_hits)
        hits.push_back(count);
    if (hits.empty())
        return false;
    std::ranges::sort(hits);
    return hits[hits.size() / 2] < 2;
}

// The integer median of sorted amounts. The two middle amounts are added in 128 bits: amounts near the top of
// the 64-bit range would otherwise overflow, while their mean always fits.
std::int64_t integer_median(const std::vector<std::int64_t>& sorted)
{
    std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1)
        return sorted[middle];
    __int128 sum = static_cast<__int128>(sorted[middle - 1]) + sorted[middle];
    return static_cast<std::int64_t>(sum / 2);
}

// The population standard deviation over the mean; 0 for a single amount or a mean not above 0. The sum is
// kept in 128 bits for the same reason as in the median.
double coefficient_of_variation(const std::vector<std::int64_t>& amounts)
{
    if (amounts.size() < 2)
        return 0.0;
    __int128 sum = 0;
    for (std::int64_t amount : amounts)
        sum += amount;
    double count = static_cast<double>(amounts.size());
    double mean = static_cast<double>(sum) / count;
    if (!(mean > 0.0))
        return 0.0;
    double squares = 0.0;
    for (std::int64_t amount : amounts) {
        double deviation = static_cast<double>(amount) - mean;
        squares += deviation * deviation;
    }
    return std::sqrt(squares / count) / mean;
}

std::optional<std::int64_t> most_used_category(const Group& group)
{
    std::optional<std::int64_t> best;
    std::int64_t best_rows = 0;
    for (const auto& [category_id, rows] : group.category_rows) {
        if (rows > best_rows) {
            best = category_id;
            best_rows = rows;
        }
    }
    return best;
}

void add_row(std::vector<Group>& groups, std::map<std::pair<std::string, std::string>, std::size_t>& index,
    CounterpartyRow&& row)
{
    std::string key = text::normalize_match_key(row.counterparty);
    if (key.empty())
        return;
    auto [found, inserted] = index.try_emplace({ key, row.flow_type }, groups.size());
    if (inserted) {
        groups.push_back(Group {
            .key = std::move(key),
            .flow_type = row.flow_type,
            .display = text::trim_white_space(row.counterparty),
            .amounts = {},
            .month_hits = {},
            .category_rows = {},
            .last_seen = row.effective_date,
            .first_seen = row.date,
        });
    }
    Group& group = groups[found->second];
    group.amounts.push_back(row.amount);
    if (row.effective_date.size() >= 7)
        ++group.month_hits[row.effective_date.substr(0, 7)];
    ++group.category_rows[row.category_id];
    if (row.effective_date > group.last_seen)
        group.last_seen = row.effective_date;
    if (row.date < group.first_seen)
        group.first_seen = row.date;
}

// The suggestion a group makes, or none when it is too short, too irregular or too uneven.
std::optional<RecurringSuggestion> summarise(
    Group& group, std::int64_t min_months, const TrackedSet& tracked, const std::map<std::int64_t, std::string>& names)
{
    auto months_seen = static_cast<std::int64_t>(group.month_hits.size());
    if (months_seen < min_months)
        return std::nullopt;
    if (!looks_monthly(group))
        return std::nullopt;

    std::ranges::sort(group.amounts);
    double cv = coefficient_of_variation(group.amounts);
    if (group.amounts.size() > MAX_AMOUNTS_KEPT_WHATEVER_SPREAD && cv > DROPPED_CV)
        return std::nullopt;

    auto category_id = most_used_category(group);
    std::optional<std::string> category_name;
    if (category_id) {
        if (auto name = names.find(*category_id); name != names.end())
            category_name = name->second;
    }

    return RecurringSuggestion {
        .counterparty = std::move(group.display),
        .flow_type = group.flow_type,
        .suggested_category_id = category_id,
        .suggested_category_name = std::move(category_name),
        .typical_amount = integer_median(group.amounts),
        .min_amount = group.amounts.front(),
        .max_amount = group.amounts.back(),
        .months_seen = months_seen,
        .occurrences = static_cast<std::int64_t>(group.amounts.size()),
        .last_seen = std::move(group.last_seen),
        .first_seen = std::move(group.first_seen),
        .already_tracked = tracked.contains({ group.key, group.flow_type }),
        .amount_cv = cv,
        .is_high_variance = cv > HIGH_VARIANCE_CV,
    };
}

}

SuggestionWindow suggestion_window(std::chrono::year_month_day today)
{
    using namespace std::chrono;
    year_month first_month = year_month { today.year(), today.month() } - months(5);
    year_month_day start = first_month / day(1);
    year_month_day tomorrow { sys_days(today) + days(1) };
    return SuggestionWindow {
        .window_start = dates::naive_date_to_string(start),
        .window_end = dates::naive_date_to_string(tomorrow),
    };
}

Result<std::vector<RecurringSuggestion>> suggest_recurring(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today)
{
    auto window = suggestion_window(today);
    auto names = TRY(suggestion_repo::category_names(connection, person_id));
    auto tracked = TRY(tracked_set(connection, person_id));

    // Groups keep the order in which their first row was read; the index finds a row's group by its pair.
    std::vector<Group> groups;
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    TRY(suggestion_repo::query_counterparty_transactions(connection, person_id, window.window_start, window.window_end,
        [&](CounterpartyRow&& row) { add_row(groups, index, std::move(row)); }));

    std::vector<RecurringSuggestion> suggestions;
    for (Group& group : groups) {
        if (auto suggestion = summarise(group, MIN_MONTHS, tracked, names))
            suggestions.push_back(std::move(*suggestion));
    }
    std::ranges::stable_sort(suggestions, compare_suggestions);
    return suggestions;
}

}
