/*
 * Finds transactions that may already be booked, averages categories over months and moves a
 * counterparty's transactions to another category. The typed-in check queries the database for
 * each entry, whereas BookedPayments reads a range of days once and matches many lines in memory.
 * There, reach() decides which days are missing, read() appends their payments, and the first
 * take() afterwards calls index() to order them before it searches. Both checks share the window
 * and counterparty-key helpers. Recategorizing collects the matching ids first, then updates them
 * and writes the audit row in one transaction.
 */
#include "services/ledger_service.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ranges>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/money.hpp"

#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"

namespace ledger_service {

namespace {

// The manual duplicate check looks this many days before and after the entered date, and answers the nearest
// few candidates.
constexpr int DUPLICATE_WINDOW_DAYS = 3;
constexpr std::size_t MAX_DUPLICATES = 5;

// The booked payments' amounts are marked in a table of this many bits, by the amount's low bits.
constexpr std::size_t AMOUNT_BITS = std::size_t { 1 } << 18;

// The cast to unsigned keeps the remainder in range for negative amounts: -1 gives bit 262143, the
// last one. Amounts that differ by a multiple of 262144 share a bit, so a set bit means that the
// amount may be present, and a clear bit that it is not.
std::size_t amount_bit(std::int64_t amount)
{
    return static_cast<std::size_t>(static_cast<std::uint64_t>(amount) % AMOUNT_BITS);
}

// A date typed into the duplicate check: four digits for the year, one or two for the month and the day.
std::optional<std::chrono::sys_days> parse_date(std::string_view text)
{
    auto date = dates::parse_date_with_short_fields(text);
    if (!date)
        return std::nullopt;
    // As a count of days the date can be shifted and subtracted across month and year ends, which
    // the window and the distance in days rely on.
    return std::chrono::sys_days(*date);
}

// A counterparty's matching key; a blank one counts as no counterparty.
std::optional<std::string> counterparty_key(std::string_view counterparty)
{
    auto key = text::normalize_match_key(counterparty);
    // An empty key must not reach the comparisons: it would differ from every real key and rule
    // out a payment whose counterparty is merely unknown.
    if (key.empty())
        return std::nullopt;
    return key;
}

std::optional<std::string> counterparty_key(const std::optional<std::string>& counterparty)
{
    if (!counterparty)
        return std::nullopt;
    return counterparty_key(std::string_view(*counterparty));
}

// A row's effective date is the first of its booking month or, for a late inflow, of the next month. So every
// row booked in the window has an effective date between the first of the window's first month and the first of
// the month after its last.
DuplicateWindow booked_between(std::chrono::year_month_day first_day, std::chrono::year_month_day last_day)
{
    // Adding a month to a year and month carries into the next year, so a last day in December
    // 2024 gives an effective_to of 2025-01-01.
    return DuplicateWindow {
        .booked_from = dates::naive_date_to_string(first_day),
        .booked_to = dates::naive_date_to_string(last_day),
        .effective_from = dates::naive_date_to_string(first_day.year() / first_day.month() / 1),
        .effective_to = dates::naive_date_to_string(
            std::chrono::year_month_day((last_day.year() / last_day.month() + std::chrono::months(1)) / 1)),
    };
}

// The booking days within the duplicate window of any line dated from `first` to `last`.
DuplicateWindow duplicate_window(std::chrono::sys_days first, std::chrono::sys_days last)
{
    // A single line dated 2024-03-02 gives booking days 2024-02-28 to 2024-03-05, and with them
    // effective dates from 2024-02-01 to 2024-04-01.
    const std::chrono::days window(DUPLICATE_WINDOW_DAYS);
    return booked_between(std::chrono::year_month_day(first - window), std::chrono::year_month_day(last + window));
}

}

// Both ends are set to day 1, so a today of 29 February cannot produce a date missing from the
// year before. For 2024-05-17 the window runs from 2023-05-01 to 2024-05-01, the end not included.
MonthWindow typical_monthly_window(std::chrono::year_month_day today)
{
    std::chrono::year_month_day end { today.year(), today.month(), std::chrono::day(1) };
    std::chrono::year_month_day start { today.year() - std::chrono::years(1), today.month(), std::chrono::day(1) };
    return MonthWindow {
        .period_start = dates::naive_date_to_string(start), .period_end = dates::naive_date_to_string(end), .months = 12
    };
}

// The query narrows by amount, flow type and window; the counterparty is compared here, since the
// keys are made in code. A candidate is dropped when both keys exist and differ, so one without a
// counterparty stays in the answer.
Result<std::vector<ManualDuplicate>> find_manual_duplicates(db::Connection& connection, std::int64_t person_id,
    std::string_view date, std::int64_t amount, std::string_view flow_type,
    const std::optional<std::string>& counterparty, std::optional<std::int64_t> exclude_id)
{
    auto entered = parse_date(date);
    if (!entered)
        return std::vector<ManualDuplicate> {};
    auto entered_key = counterparty_key(counterparty);
    auto candidates = TRY(ledger_totals_repo::duplicate_candidates(
        connection, person_id, amount, flow_type, duplicate_window(*entered, *entered), exclude_id.value_or(-1)));

    std::vector<ManualDuplicate> duplicates;
    for (DuplicateCandidate& candidate : candidates) {
        // The key is made before the counterparty is moved into the name below, just as the date
        // is parsed before it is moved into the answer.
        auto row_key = counterparty_key(candidate.counterparty);
        // Both sides name a counterparty and they differ: clearly another payment.
        if (entered_key && row_key && *entered_key != *row_key)
            continue;
        // Stays 0 for a candidate whose date does not parse, which therefore sorts among the
        // nearest.
        std::int64_t days_apart = 0;
        if (auto row_date = parse_date(candidate.date))
            days_apart = std::abs((*row_date - *entered).count());
        std::string name = candidate.counterparty ? std::move(*candidate.counterparty)
                                                  : std::move(candidate.description).value_or("");
        // Differing keys were skipped above, so two keys present here are equal, and
        // counterparty_match is false exactly when either side has none.
        duplicates.push_back(ManualDuplicate { .id = candidate.id,
            .date = std::move(candidate.date),
            .amount = candidate.amount,
            .name = std::move(name),
            .flow_type = std::move(candidate.flow_type),
            .days_apart = days_apart,
            .counterparty_match = entered_key && row_key,
            .imported = candidate.imported });
    }
    // Sorting comes before the cut, so the farthest candidates are the ones dropped; the stable
    // sort leaves candidates equally far away in the order of the query.
    std::ranges::stable_sort(duplicates, {}, &ManualDuplicate::days_apart);
    if (duplicates.size() > MAX_DUPLICATES)
        duplicates.resize(MAX_DUPLICATES);
    return duplicates;
}

// Nothing has been read yet, so reach() takes its first branch and reads the whole window. When a
// date does not parse, the result is an empty set, from which take() answers none.
Result<BookedPayments> BookedPayments::load(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int64_t> account_id, std::string_view first_date, std::string_view last_date)
{
    BookedPayments booked;
    booked.m_person_id = person_id;
    booked.m_account_id = account_id;
    TRY(booked.reach(connection, first_date, last_date));
    return booked;
}

Result<BookedPayments> BookedPayments::load_account(
    db::Connection& connection, std::int64_t account_id, std::string_view first_date, std::string_view last_date)
{
    BookedPayments booked;
    // Without a person, read() chooses the query over the account alone.
    booked.m_person_id = std::nullopt;
    booked.m_account_id = account_id;
    TRY(booked.reach(connection, first_date, last_date));
    return booked;
}

Result<void> BookedPayments::reach(db::Connection& connection, std::string_view first_date, std::string_view last_date)
{
    auto first = parse_date(first_date);
    auto last = parse_date(last_date);
    if (!first || !last)
        return {};
    // The margin is added here, so m_read holds the widened days: lines from 10 to 20 March make
    // it 7 to 23 March.
    const std::chrono::days window(DUPLICATE_WINDOW_DAYS);
    Days wanted { *first - window, *last + window };
    // One day of slack lets ranges that merely touch count as connected. With 10 to 20 March read,
    // a wanted range ending on 9 March extends it, while one ending on 8 March would leave a gap
    // and replaces it. m_read has to stay one unbroken range, because the extension below trusts
    // every day between its ends to have been read.
    if (!m_read || wanted.last < m_read->first - std::chrono::days(1)
        || wanted.first > m_read->last + std::chrono::days(1)) {
        // Days apart from those read: what was read is near none of the new days' lines.
        m_payments.clear();
        m_places.clear();
        // Makes the next index() clear the amount bits and order every place anew. The
        // counterparty text and flow types are kept; new payments refer to positions after the old
        // text.
        m_sorted = 0;
        TRY(read(connection, wanted));
        m_read = wanted;
    } else {
        if (wanted.first < m_read->first) {
            TRY(read(connection, Days { wanted.first, m_read->first - std::chrono::days(1) }));
            m_read->first = wanted.first;
        }
        // Both sides may grow in one call. With 7 to 13 March read and 5 to 20 March wanted, 5 to
        // 6 and then 14 to 20 March are read, so no payment is held twice and the taken marks of
        // the earlier ones survive.
        if (wanted.last > m_read->last) {
            TRY(read(connection, Days { m_read->last + std::chrono::days(1), wanted.last }));
            m_read->last = wanted.last;
        }
    }
    return {};
}

// Appends to what is held and clears nothing, so the caller must pass days that were not read
// before; a repeated day would add its payments a second time, untaken.
Result<void> BookedPayments::read(db::Connection& connection, Days days)
{
    auto window = booked_between(std::chrono::year_month_day(days.first), std::chrono::year_month_day(days.last));
    auto keep = [&](const BookedCandidate& candidate) {
        // A payment whose date does not parse is near no line.
        auto date = parse_date(candidate.date);
        if (!date)
            return;
        // Flow types are numbered in order of first appearance. The numbers are positions in
        // m_flow_types, so its entries must not be reordered or removed while payments refer to
        // them.
        auto flow_type = flow_type_number(candidate.flow_type);
        if (!flow_type) {
            flow_type = static_cast<std::uint32_t>(m_flow_types.size());
            m_flow_types.push_back(candidate.flow_type);
        }
        // The place records the position that the payment gets by the push_back below. Sorting
        // later moves the places but not the payments, so this position stays valid.
        m_places.push_back(
            Place { .amount = candidate.amount, .date = *date, .id = candidate.id, .payment = m_payments.size() });
        std::string_view counterparty = candidate.counterparty ? std::string_view(*candidate.counterparty) : "";
        // counterparty_at is the length of the shared text before this name is appended, so the
        // append has to follow. Offsets are kept rather than views, since the string may move its
        // buffer as it grows.
        m_payments.push_back(Payment { .id = candidate.id,
            .counterparty_at = m_counterparties.size(),
            .counterparty_size = counterparty.size(),
            .flow_type = *flow_type,
            .has_counterparty = candidate.counterparty.has_value() });
        m_counterparties += counterparty;
    };
    if (m_person_id)
        TRY(ledger_totals_repo::visit_hashless_in_window(connection, *m_person_id, m_account_id, window, keep));
    else
        TRY(ledger_totals_repo::visit_hashless_on_account_in_window(
            connection, m_account_id.value_or(0), window, keep));
    // Has to be reset after new places arrive, or take() would search an order and amount table
    // that lack them.
    m_indexed = false;
    return {};
}

std::optional<std::uint32_t> BookedPayments::flow_type_number(std::string_view flow_type) const
{
    auto found = std::ranges::find(m_flow_types, flow_type);
    if (found == m_flow_types.end())
        return std::nullopt;
    return static_cast<std::uint32_t>(found - m_flow_types.begin());
}

std::optional<std::string> BookedPayments::key_of(const Payment& payment) const
{
    if (!payment.has_counterparty)
        return std::nullopt;
    return counterparty_key(
        std::string_view(m_counterparties).substr(payment.counterparty_at, payment.counterparty_size));
}

// Adding k places to n ordered ones sorts just the k and merges, instead of sorting all of them
// again. The bits of earlier places remain set, so only the new ones are marked.
void BookedPayments::index()
{
    // The places added since the last time are put in order and merged with those in order already: a file read
    // in parts reaches a few new days with each part.
    auto in_order = [](const Place& a, const Place& b) {
        if (a.amount != b.amount)
            return a.amount < b.amount;
        if (a.date != b.date)
            return a.date < b.date;
        return a.id < b.id;
    };
    // The table gets its size here, even when there are no payments, so take() can look up a bit
    // once this has run.
    if (m_sorted == 0)
        m_amount_bits.assign(AMOUNT_BITS / 64, 0);
    auto added = m_places.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    for (const Place& place : std::ranges::subrange(added, m_places.end())) {
        auto bit = amount_bit(place.amount);
        m_amount_bits[bit / 64] |= std::uint64_t { 1 } << (bit % 64);
    }
    std::sort(added, m_places.end(), in_order);
    std::inplace_merge(m_places.begin(), added, m_places.end(), in_order);
    m_amounts.clear();
    m_amount_places.clear();
    // Places with the amounts 5, 5, 9 give m_amounts 5, 9 and m_amount_places 0, 2, 3. The closing
    // 3 lets the last amount find its end in the same way as the others.
    for (std::size_t at = 0; at < m_places.size(); ++at) {
        if (at == 0 || m_places[at].amount != m_places[at - 1].amount) {
            m_amounts.push_back(m_places[at].amount);
            m_amount_places.push_back(at);
        }
    }
    m_amount_places.push_back(m_places.size());
    m_sorted = m_places.size();
    m_indexed = true;
}

// Looks through all payments, which are not ordered by id, and needs no index. It marks payments
// held at the time of the call; an id not among them changes nothing.
void BookedPayments::take_id(std::int64_t id)
{
    for (Payment& payment : m_payments) {
        if (payment.id == id)
            payment.taken = true;
    }
}

// The checks run from cheap to costly: the amount's bit, the date, the flow type, the exact
// amount, then the days within it. Each may end the search before a counterparty key is made.
// Success changes state, so the order in which lines are offered decides which line gets a
// payment.
std::optional<std::int64_t> BookedPayments::take(std::int64_t amount, std::string_view flow_type, std::string_view date,
    const std::optional<std::string>& counterparty)
{
    if (!m_indexed)
        index();
    auto bit = amount_bit(amount);
    if ((m_amount_bits[bit / 64] >> (bit % 64) & 1) == 0)
        return std::nullopt;
    auto entered = parse_date(date);
    if (!entered)
        return std::nullopt;
    auto flow = flow_type_number(flow_type);
    if (!flow)
        return std::nullopt;
    // A set bit may come from another amount with the same low bits, so the exact amount still has
    // to be found.
    auto found = std::ranges::lower_bound(m_amounts, amount);
    if (found == m_amounts.end() || *found != amount)
        return std::nullopt;
    auto of_amount = static_cast<std::size_t>(found - m_amounts.begin());
    auto first = m_places.begin() + static_cast<std::ptrdiff_t>(m_amount_places[of_amount]);
    auto last = m_places.begin() + static_cast<std::ptrdiff_t>(m_amount_places[of_amount + 1]);
    const std::chrono::days window(DUPLICATE_WINDOW_DAYS);
    // Places of one amount are ordered by date, which allows both binary searches. Both ends
    // count: a line of 10 March reaches payments from 7 to 13 March.
    auto from = std::ranges::lower_bound(first, last, *entered - window, {}, &Place::date);
    auto to = std::ranges::upper_bound(from, last, *entered + window, {}, &Place::date);
    if (from == to)
        return std::nullopt;
    // The outer optional tells whether the key has been made yet, the inner one whether the line
    // names a counterparty. The key is made at most once per call, and not at all if no payment
    // needs it.
    std::optional<std::optional<std::string>> entered_key;
    Payment* nearest = nullptr;
    std::int64_t nearest_days = 0;
    for (const Place& place : std::ranges::subrange(from, to)) {
        Payment& payment = m_payments[place.payment];
        if (payment.taken || payment.flow_type != *flow)
            continue;
        std::int64_t days = std::abs((place.date - *entered).count());
        // Distance is tested before the key, so a payment that could not win costs no normalizing.
        // For a line of 10 March, one on 8 March is replaced by one on 11 March; at equal distance
        // the lower id wins.
        if (nearest && (days > nearest_days || (days == nearest_days && payment.id > nearest->id)))
            continue;
        if (payment.has_counterparty) {
            if (!entered_key)
                entered_key = counterparty_key(counterparty);
            if (*entered_key) {
                // A payment passed over here leaves nearest untouched, so a farther one with a
                // fitting counterparty can still be taken.
                auto key = key_of(payment);
                if (key && **entered_key != *key)
                    continue;
            }
        }
        nearest = &payment;
        nearest_days = days;
    }
    if (!nearest)
        return std::nullopt;
    nearest->taken = true;
    return nearest->id;
}

Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(
    db::Connection& connection, std::int64_t person_id, const MonthWindow& window)
{
    const auto& [period_start, period_end, months] = window;
    auto rows = TRY(ledger_totals_repo::category_month_nets(connection, person_id, period_start, period_end));

    struct Accumulated {
        std::int64_t category_id;
        std::int64_t sum;
        std::int64_t active_months;
    };
    std::vector<Accumulated> categories;
    std::unordered_map<std::int64_t, std::size_t> index_of;
    for (const auto& row : rows) {
        // The map gives each category's position in the vector, which keeps the order in which
        // categories first appear in the rows.
        auto [found, inserted] = index_of.try_emplace(row.category_id, categories.size());
        if (inserted)
            categories.push_back({ .category_id = row.category_id, .sum = 0, .active_months = 0 });
        Accumulated& category = categories[found->second];
        // SQLite refuses a sum that leaves the 64-bit range; so does the sum over the months.
        category.sum = TRY(money::add(category.sum, row.total));
        // Counts rows, so it equals the number of active months as long as the query gives one row
        // per category and month and leaves out months that net to 0.
        ++category.active_months;
    }

    std::vector<CategoryTypicalMonthly> typical;
    typical.reserve(categories.size());
    // The divisor is the full length of the window, not the active months: nets of 600 and 300 in
    // a twelve-month window give 900 / 12 = 75 with 2 active months. Integer division drops the
    // fraction towards zero, so -1250 gives -104.
    for (const Accumulated& category : categories)
        typical.push_back(CategoryTypicalMonthly { .category_id = category.category_id,
            .average_monthly = months > 0 ? category.sum / months : 0,
            .period_start = period_start,
            .period_end = period_end,
            .months = months,
            .active_months = category.active_months });
    return typical;
}

Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today)
{
    return category_typical_monthly(connection, person_id, typical_monthly_window(today));
}

Result<std::int64_t> bulk_recategorize_by_counterparty(db::Connection& connection, std::int64_t person_id,
    std::string_view counterparty, std::int64_t new_category_id, bool count_only)
{
    auto key = text::normalize_match_key(counterparty);
    if (key.empty())
        return std::unexpected(AppError::validation("Counterparty cannot be empty"));

    // Only a missing category is the user's mistake; a failed read is a database failure and is reported as
    // one, rather than as a category the user would look for in vain.
    auto group = TRY(ledger_totals_repo::query_target_category_group(connection, new_category_id, person_id));
    if (!group)
        return std::unexpected(
            AppError::validation("Target category does not belong to this profile or has been deleted"));

    // The new category's group limits the matches, so a category of one flow group does not
    // receive transactions of another.
    auto ids = TRY(ledger_totals_repo::find_counterparty_matches(connection, person_id, *group, new_category_id, key));
    // The count is the number of ids found, and it is answered before a write transaction is
    // opened.
    if (count_only)
        return static_cast<std::int64_t>(ids.size());

    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<std::int64_t> {
        return bulk_recategorize(scope, person_id, counterparty, new_category_id, ids);
    });
}

// The first failed update ends the loop and returns its error, so the audit row is reached only
// after every id was processed. Atomicity comes from the caller's transaction.
Result<std::int64_t> bulk_recategorize(db::WriteScope& scope, std::int64_t person_id, std::string_view counterparty,
    std::int64_t new_category_id, const std::vector<std::int64_t>& ids)
{
    auto& connection = scope.connection();
    std::int64_t changed = 0;
    for (std::int64_t id : ids)
        changed += TRY(ledger_totals_repo::set_transaction_category(connection, id, new_category_id));
    // A move that changed nothing leaves no audit row.
    if (changed == 0)
        return changed;

    // Each inner list is a pair that begins with a string, so nlohmann::json builds an object from
    // them and not an array.
    nlohmann::json change = {
        { "counterparty", counterparty },
        { "new_category_id", new_category_id },
        { "op", "bulk_recategorize" },
        { "person_id", person_id },
        { "rows_changed", changed },
    };
    // One entry covers all the moved transactions: record_id is 0, and the counterparty, target
    // category and row count are in new_values. A failure to log is returned as an error, not
    // ignored.
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "transactions",
            .record_id = 0,
            .action = AuditAction::Update,
            .new_values = json_value_to_string(change),
            .person_id = person_id }));
    return changed;
}

}
