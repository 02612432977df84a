#include "repositories/commitment_payment_repo.hpp"

#include <algorithm>
#include <chrono>

#include "db/dates.hpp"
#include "db/json_writer.hpp"
#include "db/local_clock.hpp"
#include "db/text_helpers.hpp"
#include "repositories/transaction_split_repo.hpp"

bool compare_payment_candidates(const PaymentCandidate& a, const PaymentCandidate& b)
{
    if (a.linked != b.linked)
        return a.linked;
    if (a.suggested != b.suggested)
        return a.suggested;
    return a.date > b.date;
}

namespace commitment_payment_repo {

namespace {

// How far before a commitment's start and after its end (or today) the payment dialog looks for candidates.
constexpr std::int64_t CANDIDATE_WINDOW_DAYS = 60;
// How far outside its term an imported payment may still be linked to an auto-linking commitment.
constexpr std::int64_t AUTO_LINK_TOLERANCE_DAYS = 31;
constexpr std::size_t MAX_CANDIDATES = 100;

struct AutoLinkCommitment {
    std::int64_t id;
    std::string name;
    std::int64_t category_id;
    std::int64_t amount;
    std::string period;
    std::string start_date;
    std::optional<std::string> end_date;
    std::optional<std::int64_t> account_id;
};

// In period, or within the tolerance window around the term; an open-ended term's window ends after today.
bool within_auto_link_dates(const AutoLinkCommitment& commitment, std::string_view date)
{
    bool in_period = commitment.start_date <= date && (!commitment.end_date || date <= *commitment.end_date);
    if (in_period)
        return true;
    auto from = shift_date_days(commitment.start_date, -AUTO_LINK_TOLERANCE_DAYS);
    auto to = shift_date_days(commitment.end_date ? *commitment.end_date : today_text(), AUTO_LINK_TOLERANCE_DAYS);
    return from <= date && date <= to;
}

}

std::string shift_date_days(std::string_view date, std::int64_t days)
{
    auto parsed = db::parse_iso_date(date.substr(0, std::min<std::size_t>(date.size(), 10)));
    if (!parsed)
        return std::string(date);
    return db::shift_days(*parsed, days);
}

std::string today_text()
{
    return local_clock::today_text();
}

bool is_in_period(const PeriodicCommitment& commitment, std::string_view date)
{
    return commitment.start_date <= date && (!commitment.end_date || date <= *commitment.end_date);
}

Result<std::vector<PaymentCandidate>> payment_candidates(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment)
{
    auto from = shift_date_days(commitment.start_date, -CANDIDATE_WINDOW_DAYS);
    auto to = shift_date_days(commitment.end_date ? *commitment.end_date : today_text(), CANDIDATE_WINDOW_DAYS);
    // The id breaks ties between rows of one date, so the same data always gives the same list.
    auto rows = TRY(db::query_all(
        connection,
        R"(SELECT t.id, t.date, t.amount, COALESCE(NULLIF(t.counterparty, ''), NULLIF(t.description, ''), ''),
                  t.category_id, CASE WHEN cp.transaction_id IS NOT NULL THEN 1 ELSE 0 END AS linked, t.import_hash
           FROM transactions t
           LEFT JOIN commitment_payments cp ON cp.transaction_id = t.id AND cp.commitment_id = ?1
           WHERE t.person_id = ?2
             AND (cp.transaction_id IS NOT NULL
                  OR (t.category_id = ?3 AND t.date >= ?4 AND t.date <= ?5 AND t.is_refund = 0
                      AND NOT EXISTS (SELECT 1 FROM commitment_payments other WHERE other.transaction_id = t.id)))
             AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
           ORDER BY linked DESC, t.date DESC, t.id DESC
           LIMIT 200)",
        [](db::Row& row) {
            return PaymentCandidate {
                .transaction_id = row.get<std::int64_t>(0),
                .date = row.get<std::string>(1),
                .amount = row.get<std::int64_t>(2),
                .description = row.get<std::string>(3),
                .category_id = row.get<std::int64_t>(4),
                .linked = row.get<std::int64_t>(5) != 0,
                .in_period = false,
                .suggested = false,
                .import_hash = row.get<std::optional<std::string>>(6),
            };
        },
        commitment.id, person_id, commitment.category_id, from, to));
    auto band = commitment_repo::amount_band(commitment.amount);
    for (auto& candidate : rows) {
        candidate.in_period = is_in_period(commitment, candidate.date);
        candidate.suggested
            = candidate.in_period && candidate.category_id == commitment.category_id && band.contains(candidate.amount);
    }
    std::ranges::stable_sort(rows, compare_payment_candidates);
    if (rows.size() > MAX_CANDIDATES)
        rows.resize(MAX_CANDIDATES);
    return rows;
}

Result<std::optional<std::int64_t>> commitment_of_transaction(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_optional(
        connection, "SELECT commitment_id FROM commitment_payments WHERE transaction_id = ?1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, transaction_id);
}

Result<std::vector<std::int64_t>> linked_transaction_ids(db::Connection& connection, std::int64_t commitment_id)
{
    return db::query_all(
        connection, "SELECT transaction_id FROM commitment_payments WHERE commitment_id = ?1 ORDER BY transaction_id",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, commitment_id);
}

Result<bool> has_links(db::Connection& connection, std::int64_t commitment_id)
{
    return db::query_value<bool>(
        connection, "SELECT EXISTS(SELECT 1 FROM commitment_payments WHERE commitment_id = ?1)", commitment_id);
}

Result<bool> is_ignored(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id,
    const std::optional<std::string>& import_hash)
{
    auto found = [](db::Row&) { return true; };
    if (import_hash) {
        auto by_hash = TRY(db::query_optional(connection,
            "SELECT 1 FROM commitment_ignored_payments WHERE commitment_id = ?1 AND import_hash = ?2 LIMIT 1", found,
            commitment_id, *import_hash));
        if (by_hash)
            return true;
    }
    auto by_id = TRY(db::query_optional(connection,
        "SELECT 1 FROM commitment_ignored_payments WHERE commitment_id = ?1 AND transaction_id = ?2 LIMIT 1", found,
        commitment_id, transaction_id));
    return by_id.has_value();
}

Result<bool> has_linked_counterparty(db::Connection& connection, std::int64_t commitment_id, std::string_view match_key)
{
    auto counterparties = TRY(db::query_all(
        connection,
        "SELECT t.counterparty FROM commitment_payments cp JOIN transactions t ON t.id = cp.transaction_id "
        "WHERE cp.commitment_id = ?1 AND t.counterparty IS NOT NULL",
        [](db::Row& row) { return row.get<std::string>(0); }, commitment_id));
    return std::ranges::any_of(counterparties,
        [&](const std::string& counterparty) { return db::normalize_match_key(counterparty) == match_key; });
}

Result<std::vector<AutoLinkMatch>> find_auto_link_matches(db::Connection& connection, std::int64_t person_id,
    std::int64_t transaction_id, std::string_view date, std::string_view flow_type, std::int64_t category_id,
    std::int64_t amount, const std::optional<std::string>& counterparty, std::int64_t account_id,
    const std::optional<std::string>& import_hash, bool is_refund)
{
    std::vector<AutoLinkMatch> matches;
    if (!counterparty)
        return matches;
    auto key = db::normalize_match_key(*counterparty);
    if (key.empty() || is_refund || flow_type != "outflow")
        return matches;
    if (TRY(transaction_split_repo::query_has_splits(connection, transaction_id)))
        return matches;
    if (TRY(commitment_of_transaction(connection, transaction_id)))
        return matches;

    auto commitments = TRY(db::query_all(
        connection,
        R"(SELECT id, name, category_id, amount, period, start_date, end_date, account_id FROM periodic_commitments
           WHERE person_id = ?1 AND auto_link = 1 AND is_active = 1 AND deleted_at IS NULL)",
        [](db::Row& row) {
            return AutoLinkCommitment {
                .id = row.get<std::int64_t>(0),
                .name = row.get<std::string>(1),
                .category_id = row.get<std::int64_t>(2),
                .amount = row.get<std::int64_t>(3),
                .period = row.get<std::string>(4),
                .start_date = row.get<std::string>(5),
                .end_date = row.get<std::optional<std::string>>(6),
                .account_id = row.get<std::optional<std::int64_t>>(7),
            };
        },
        person_id));

    for (const auto& commitment : commitments) {
        if (commitment.category_id != category_id)
            continue;
        if (!commitment_repo::amount_band(commitment.amount).contains(amount))
            continue;
        if (!within_auto_link_dates(commitment, date))
            continue;
        if (commitment.account_id && *commitment.account_id != account_id)
            continue;
        if (TRY(is_ignored(connection, commitment.id, transaction_id, import_hash)))
            continue;
        auto name_key = db::normalize_match_key(commitment.name);
        bool names_agree = key.find(name_key) != std::string::npos || name_key.find(key) != std::string::npos
            || TRY(has_linked_counterparty(connection, commitment.id, key));
        if (names_agree)
            matches.push_back(AutoLinkMatch { .commitment_id = commitment.id, .name = commitment.name });
    }
    return matches;
}

Result<std::optional<TransactionFactsRow>> transaction_facts_row(
    db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_optional(
        connection,
        "SELECT person_id, category_id, date, amount, account_id, is_refund, import_hash FROM transactions "
        "WHERE id = ?1",
        [](db::Row& row) {
            return TransactionFactsRow {
                .person_id = row.get<std::int64_t>(0),
                .category_id = row.get<std::int64_t>(1),
                .date = row.get<std::string>(2),
                .amount = row.get<std::int64_t>(3),
                .account_id = row.get<std::int64_t>(4),
                .is_refund = row.get<bool>(5),
                .import_hash = row.get<std::optional<std::string>>(6),
            };
        },
        transaction_id);
}

Result<void> delete_links_of_commitment(db::Connection& connection, std::int64_t commitment_id)
{
    TRY(db::execute(connection, "DELETE FROM commitment_payments WHERE commitment_id = ?1", commitment_id));
    return {};
}

Result<void> delete_link_of_transaction(db::Connection& connection, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "DELETE FROM commitment_payments WHERE transaction_id = ?1", transaction_id));
    return {};
}

Result<void> delete_link(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "DELETE FROM commitment_payments WHERE commitment_id = ?1 AND transaction_id = ?2",
        commitment_id, transaction_id));
    return {};
}

Result<void> insert_link(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id)
{
    TRY(db::execute(connection, "INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (?1, ?2)",
        commitment_id, transaction_id));
    return {};
}

Result<void> insert_ignored(db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id,
    const std::optional<std::string>& import_hash)
{
    TRY(db::execute(connection,
        "INSERT OR IGNORE INTO commitment_ignored_payments (commitment_id, transaction_id, import_hash) "
        "VALUES (?1, ?2, ?3)",
        commitment_id, transaction_id, import_hash));
    return {};
}

Result<bool> is_transaction_linked(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_value<bool>(
        connection, "SELECT EXISTS(SELECT 1 FROM commitment_payments WHERE transaction_id = ?1)", transaction_id);
}

}

namespace commitment_payment_repo {

Result<bool> has_auto_link_commitments(db::Connection& connection, std::int64_t person_id)
{
    auto found = TRY(db::query_optional(
        connection,
        "SELECT 1 FROM periodic_commitments WHERE person_id = ?1 AND auto_link = 1 AND is_active = 1 AND deleted_at "
        "IS NULL LIMIT 1",
        [](db::Row&) { return true; }, person_id));
    return found.has_value();
}

}
