#include "services/import_commit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/format.hpp"
#include "core/local_clock.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/page_cache.hpp"
#include "db/transaction.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/commitment_payment_repo.hpp"
#include "repositories/import_split_repo.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/transaction_split_repo.hpp"
#include "services/bank_statement.hpp"
#include "services/category_service.hpp"
#include "services/commitment_rules.hpp"
#include "services/import_service.hpp"
#include "services/ledger_service.hpp"
#include "services/transaction_rules.hpp"
#include "services/transaction_service.hpp"

namespace import_commit {

namespace {

// How a text names a row: by its line in the bank file, as the user finds it there and on the import screen.
// Rows staged before lines were kept are named by their staging id, as they always were.
std::int64_t row_name(const CommitRow& row)
{
    return row.source_line.value_or(row.id);
}

AppError row_error(std::string_view pattern, const CommitRow& row)
{
    return AppError::validation(text::format(pattern, row_name(row)));
}

// Runs a step whose failure the commit may ignore inside its own savepoint, so that a failed step undoes only
// itself. Some failures (disk full, I/O errors, lack of memory) end the whole transaction by themselves; later
// statements would then each commit on their own, so the commit fails instead.
template <class Step> Result<void> best_effort(db::Connection& connection, db::Savepoint& savepoint, Step&& step)
{
    TRY(savepoint.begin());
    Result<void> outcome = step();
    if (!connection.in_transaction())
        return std::unexpected(
            outcome ? AppError::database("The import transaction ended unexpectedly") : outcome.error());
    if (outcome)
        return savepoint.release();
    (void)savepoint.roll_back();
    if (!connection.in_transaction())
        return std::unexpected(outcome.error());
    return {};
}

// One receiver of the batch's rows, the owner or a linked profile, with what the commit looks up for it once.
struct Receiver {
    std::int64_t person_id;
    // The hashes it already holds from elsewhere: rows with one of them are not given to it again.
    std::unordered_set<std::string> held_hashes;
    // Without any auto-linking commitment nothing it receives can be linked, and the search is skipped.
    bool may_auto_link;
    // For a linked profile: the payments it booked on the account by hand or through the catch-up, which the
    // batch's lines must not give it a second time.
    ledger_service::BookedPayments booked = {};
    std::uint32_t count = 0;

    bool holds(const std::optional<std::string>& hash) const { return hash && held_hashes.contains(*hash); }
};

// The first and last calendar dates of the rows, "YYYY-MM-DD"; none when no row has one.
std::optional<std::pair<std::string, std::string>> date_range(const std::vector<CommitRow>& rows)
{
    std::optional<std::pair<std::string, std::string>> range;
    for (const CommitRow& row : rows) {
        if (!row.parsed_date || !core::parse_iso_date(*row.parsed_date))
            continue;
        if (!range) {
            range.emplace(*row.parsed_date, *row.parsed_date);
            continue;
        }
        range->first = std::min(range->first, *row.parsed_date);
        range->second = std::max(range->second, *row.parsed_date);
    }
    return range;
}

// What one commit reads once and then reuses for every row: the prepared statements, and the answers that
// cannot change while its own transaction runs (the categories, the settings, the drafts and the hashes
// already held; the commit writes none of them).
class CommitRun {
public:
    static Result<CommitRun> start(db::Connection& connection, std::span<const std::int64_t> others, std::int64_t owner,
        std::int64_t account_id, std::string_view batch_id,
        const std::optional<std::pair<std::string, std::string>>& dates, bool any_matched)
    {
        auto writer = TRY(import_repo::LedgerWriter::prepare(connection));
        auto savepoint = TRY(db::Savepoint::prepare(connection));
        CommitRun run(connection, std::move(writer), std::move(savepoint));
        run.m_batch_id = std::string(batch_id);
        for (StagingSplit& draft : TRY(import_split_repo::splits_of_batch(connection, batch_id)))
            run.m_drafts[draft.staging_row_id].push_back(std::move(draft));
        auto held = TRY(import_repo::hashes_held_outside_batch(connection, batch_id, account_id));
        run.m_owner = TRY(run.receiver(owner, held));
        // Only a matched line looks for the owner's own typed payments: a confirmed one is imported as it stands.
        if (dates && any_matched)
            run.m_owner.booked
                = TRY(ledger_service::BookedPayments::load(connection, owner, account_id, dates->first, dates->second));
        run.m_others.reserve(others.size());
        for (std::int64_t person_id : others) {
            Receiver receiver = TRY(run.receiver(person_id, held));
            if (dates)
                receiver.booked = TRY(ledger_service::BookedPayments::load(
                    connection, person_id, account_id, dates->first, dates->second));
            run.m_others.push_back(std::move(receiver));
        }
        return run;
    }

    db::Connection& connection() { return m_connection; }
    const std::string& batch_id() const { return m_batch_id; }
    // The confirmed rows imported, and the lines matched to a booked payment.
    std::uint32_t imported = 0;
    std::uint32_t matched = 0;
    Receiver& owner() { return m_owner; }
    std::vector<Receiver>& others() { return m_others; }

    const std::vector<StagingSplit>& drafts_of(std::int64_t row_id) const
    {
        static const std::vector<StagingSplit> none;
        auto found = m_drafts.find(row_id);
        return found == m_drafts.end() ? none : found->second;
    }

    // Remembered for the whole commit, so the text may be viewed until its transactions are written.
    Result<std::string_view> effective_date(const std::string& date, const std::string& flow_type)
    {
        std::string key = date + '\n' + flow_type;
        if (auto known = m_effective_dates.find(key); known != m_effective_dates.end())
            return known->second;
        auto computed = TRY(transaction_rules::compute_effective_date(m_connection, date, flow_type));
        return m_effective_dates.emplace(std::move(key), std::move(computed)).first->second;
    }

    // The category check, remembered with its answer; a database failure is not remembered, it ends the commit.
    Result<void> check_category(std::int64_t person_id, std::int64_t category_id, const std::string& flow_type)
    {
        auto key = std::make_tuple(person_id, category_id, flow_type);
        if (auto known = m_checks.find(key); known != m_checks.end())
            return known->second;
        auto result = category_service::validate_category_for_flow(m_connection, person_id, category_id, flow_type);
        if (result || result.error().is_validation())
            m_checks.emplace(std::move(key), result);
        return result;
    }

    Result<std::int64_t> fallback_category(std::int64_t person_id, const std::string& flow_type)
    {
        auto key = std::make_pair(person_id, flow_type);
        if (auto known = m_fallbacks.find(key); known != m_fallbacks.end())
            return known->second;
        auto fallback = import_repo::query_fanout_category(m_connection, person_id, flow_type);
        if (!fallback && fallback.error().is_no_rows())
            return std::unexpected(AppError::validation(text::format(
                "Linked profile {} has no active {} category for this shared-account import; add one and re-import",
                person_id, flow_type)));
        if (fallback)
            m_fallbacks.emplace(std::move(key), *fallback);
        return fallback;
    }

    // The live category of the profile in the flow type's group whose name is the category's name by the matching
    // key, the first in the profile's order; none when the profile has no such category.
    Result<std::optional<std::int64_t>> same_name_category(
        std::int64_t person_id, std::int64_t owner_category_id, const std::string& flow_type)
    {
        auto name = m_category_keys.find(owner_category_id);
        if (name == m_category_keys.end()) {
            auto category = TRY(category_repo::get_category(m_connection, owner_category_id));
            std::string key = category ? core::normalize_match_key(category->name) : std::string();
            name = m_category_keys.emplace(owner_category_id, std::move(key)).first;
        }
        if (name->second.empty())
            return std::nullopt;
        if (!m_named_categories.contains(person_id)) {
            auto& named = m_named_categories[person_id];
            for (const Category& category : TRY(category_repo::list_active_categories(m_connection, person_id)))
                named.try_emplace({ category.flow_type_group, core::normalize_match_key(category.name) }, category.id);
        }
        const auto& named = m_named_categories[person_id];
        auto found = named.find({ flow_type, name->second });
        if (found == named.end())
            return std::nullopt;
        return found->second;
    }

    // Writes the transaction now, after those queued before it, and answers its id.
    Result<std::int64_t> insert(const import_repo::StagedBooking& booking) { return m_writer.insert(booking); }

    // Queues the transaction, to be written with the ones after it, for a transaction whose id nothing reads: the
    // commit reads nothing of the ledger's transactions before its next flush or insert. The texts the booking
    // views last as long as the commit.
    Result<void> add(const import_repo::StagedBooking& booking) { return m_writer.add(booking); }

    Result<void> flush() { return m_writer.flush(); }

    // Whether the auto-link search may link the receiver's new transaction of the row to a commitment. It searches
    // with the new id, after every transaction before it was written and before any after it.
    static bool may_link(const Receiver& receiver, const CommitRow& row)
    {
        return receiver.may_auto_link && row.raw_counterparty && !row.is_refund && row.suggested_flow_type == "outflow";
    }

    // Links the receiver's new transaction of the row to the one commitment it matches; no match or several: no
    // link.
    Result<void> auto_link(const Receiver& receiver, const CommitRow& row, const import_repo::StagedBooking& booking,
        std::int64_t transaction_id)
    {
        // The search finds nothing for these without reading anything, so they need no savepoint either.
        if (!may_link(receiver, row))
            return {};
        return best_effort(m_connection, m_savepoint, [&]() -> Result<void> {
            auto matches = TRY(commitment_rules::find_auto_link_matches(m_connection, booking.person_id, transaction_id,
                booking.date, booking.flow_type, booking.category_id, booking.amount, row.raw_counterparty,
                booking.account_id, row.computed_hash, booking.is_refund, m_today));
            if (matches.size() != 1)
                return {};
            return import_repo::link_commitment_payment(m_connection, matches.front().commitment_id, transaction_id);
        });
    }

    // The owner's mapping for the trimmed counterparty is to point at the category the row was committed under.
    // Only the last category of each pattern survives the batch, so each pattern is written once, at the end.
    void learn(const std::optional<std::string>& counterparty, std::int64_t category_id)
    {
        if (!counterparty)
            return;
        std::string pattern = core::trim_white_space(*counterparty);
        if (pattern.empty())
            return;
        auto [at, added] = m_learned_index.emplace(pattern, m_learned.size());
        if (added)
            m_learned.emplace_back(std::move(pattern), category_id);
        else
            m_learned[at->second].second = category_id;
    }

    // Writes the learned mappings in the order their patterns first came up, which is also the order in which a
    // row-by-row write would have added the new ones. The owner's mappings are read once, into a table by exact
    // pattern: looked up one pattern at a time, each look-up would walk all of the owner's mappings, and a file of
    // thousands of new counterparties adds thousands of them while it is being learned.
    Result<void> write_learned_mappings()
    {
        if (m_learned.empty())
            return {};
        std::unordered_map<std::string, std::int64_t> known;
        // As with the single look-ups this read stands for, a failure only means that no mapping is known, and each
        // pattern is inserted; a failure that ended the transaction itself, as a full disk does, ends the commit.
        auto listed = import_repo::mapping_patterns(m_connection, m_owner.person_id);
        if (!listed && !m_connection.in_transaction())
            return std::unexpected(listed.error());
        if (listed) {
            known.reserve(listed->size() + m_learned.size());
            for (import_repo::MappingPattern& mapping : *listed)
                known.emplace(std::move(mapping.pattern), mapping.id);
        }
        // The learned patterns are distinct, so a new one is inserted once and never looked up again. The new ones
        // go in together; only when that fails is each tried on its own, as a failure leaves out only its own.
        std::vector<std::pair<std::string_view, std::int64_t>> fresh;
        for (const auto& [pattern, category_id] : m_learned) {
            auto found = known.find(pattern);
            if (found == known.end()) {
                fresh.emplace_back(pattern, category_id);
                continue;
            }
            TRY(best_effort(m_connection, m_savepoint, [&]() -> Result<void> {
                return import_repo::update_mapping_category(m_connection, found->second, category_id);
            }));
        }
        if (fresh.empty())
            return {};
        bool together = false;
        TRY(best_effort(m_connection, m_savepoint, [&]() -> Result<void> {
            TRY(import_repo::insert_mappings(m_connection, m_owner.person_id, fresh));
            together = true;
            return {};
        }));
        if (together)
            return {};
        for (const auto& [pattern, category_id] : fresh) {
            TRY(best_effort(m_connection, m_savepoint, [&]() -> Result<void> {
                TRY(import_repo::insert_mapping(m_connection, m_owner.person_id, pattern, category_id));
                return {};
            }));
        }
        return {};
    }

private:
    CommitRun(db::Connection& connection, import_repo::LedgerWriter writer, db::Savepoint savepoint)
        : m_connection(connection)
        , m_writer(std::move(writer))
        , m_savepoint(std::move(savepoint))
    {
    }

    Result<Receiver> receiver(std::int64_t person_id, const std::vector<import_repo::HeldHash>& held)
    {
        Receiver receiver {
            .person_id = person_id,
            .held_hashes = {},
            .may_auto_link = TRY(commitment_payment_repo::has_auto_link_commitments(m_connection, person_id)),
        };
        for (const import_repo::HeldHash& entry : held) {
            if (entry.person_id == person_id)
                receiver.held_hashes.insert(entry.hash);
        }
        return receiver;
    }

    db::Connection& m_connection;
    import_repo::LedgerWriter m_writer;
    db::Savepoint m_savepoint;
    std::string m_batch_id;
    // One date for the whole commit, read once instead of once per row.
    std::string m_today = local_clock::today_text();
    Receiver m_owner { .person_id = 0, .held_hashes = {}, .may_auto_link = false };
    std::vector<Receiver> m_others;
    std::unordered_map<std::int64_t, std::vector<StagingSplit>> m_drafts;
    std::unordered_map<std::string, std::string> m_effective_dates;
    std::map<std::tuple<std::int64_t, std::int64_t, std::string>, Result<void>> m_checks;
    std::map<std::pair<std::int64_t, std::string>, std::int64_t> m_fallbacks;
    // The matching keys of the names of the owner's categories, and per linked profile its live categories by
    // group and matching key of their name.
    std::unordered_map<std::int64_t, std::string> m_category_keys;
    std::unordered_map<std::int64_t, std::map<std::pair<std::string, std::string>, std::int64_t>> m_named_categories;
    std::vector<std::pair<std::string, std::int64_t>> m_learned;
    std::unordered_map<std::string, std::size_t> m_learned_index;
};

// The category a linked profile files the row under: its first matching mapping when that fits, else its category
// of the same name as the owner's (the first part's for a split row), else its first live category of the flow
// type.
Result<std::int64_t> fan_out_category(CommitRun& run, FanOutProfile& profile, const CommitRow& row,
    const std::string& flow_type, std::int64_t owner_category_id)
{
    if (row.raw_counterparty) {
        if (auto mapped = profile.mappings.category_for(*row.raw_counterparty)) {
            auto fits = run.check_category(profile.person_id, *mapped, flow_type);
            if (fits)
                return *mapped;
            if (!fits.error().is_validation())
                return std::unexpected(fits.error());
        }
    }
    if (auto named = TRY(run.same_name_category(profile.person_id, owner_category_id, flow_type))) {
        auto fits = run.check_category(profile.person_id, *named, flow_type);
        if (fits)
            return *named;
        if (!fits.error().is_validation())
            return std::unexpected(fits.error());
    }
    return run.fallback_category(profile.person_id, flow_type);
}

// The owner's category for a bank line matched to a payment someone else typed: the row's own when it fits, else the
// owner's category of the same name as that payment's, else the owner's first live category of the flow type.
Result<std::int64_t> owner_category_for_match(
    CommitRun& run, const CommitRow& row, const std::string& flow_type, std::int64_t matched_category_id)
{
    std::int64_t owner = run.owner().person_id;
    if (row.suggested_category_id) {
        auto fits = run.check_category(owner, *row.suggested_category_id, flow_type);
        if (fits)
            return *row.suggested_category_id;
        if (!fits.error().is_validation())
            return std::unexpected(fits.error());
    }
    if (auto named = TRY(run.same_name_category(owner, matched_category_id, flow_type))) {
        auto fits = run.check_category(owner, *named, flow_type);
        if (fits)
            return *named;
        if (!fits.error().is_validation())
            return std::unexpected(fits.error());
    }
    return run.fallback_category(owner, flow_type);
}

// A bank line left unconfirmed because a payment typed (or made by the catch-up) on the account already books it: the
// line gets exactly one row in every profile the fan-out serves. A profile's own typed payment of it takes the line's
// import hash and batch, keeping its category and texts; a profile without one gets a new row, the owner's in the
// row's category and a linked profile's in its own category of the payment's name. A line that can no longer be
// matched is left out, as every unconfirmed row is.
Result<void> match_row(CommitRun& run, std::vector<FanOutProfile>& others, const CommitRow& row,
    std::optional<std::int32_t> start_year, std::int64_t account_id)
{
    if (!row.parsed_date || !core::parse_iso_date(*row.parsed_date) || !row.parsed_amount || *row.parsed_amount == 0
        || !row.suggested_flow_type || !row.computed_hash)
        return {};
    if (*row.parsed_amount > money::MAX_AMOUNT || *row.parsed_amount < -money::MAX_AMOUNT)
        return {};
    if (auto year = import_service::row_year(row.parsed_date); start_year && year && *year < *start_year)
        return {};
    auto matched = TRY(import_repo::matched_payment(run.connection(), *row.matched_transaction_id));
    if (!matched)
        return {};
    const std::string& flow_type = *row.suggested_flow_type;
    std::int64_t amount = *row.parsed_amount < 0 ? -*row.parsed_amount : *row.parsed_amount;
    auto effective_date = TRY(run.effective_date(*row.parsed_date, flow_type));
    import_repo::StagedBooking booking {
        .staged_row_id = row.id,
        .person_id = run.owner().person_id,
        .account_id = account_id,
        .category_id = 0,
        .date = *row.parsed_date,
        .effective_date = effective_date,
        .flow_type = flow_type,
        .amount = amount,
        .is_refund = row.is_refund,
    };

    // Whether the receiver already has the line, now or by one of its own typed payments, which is then linked.
    auto linked = [&](Receiver& receiver) -> Result<bool> {
        if (receiver.holds(row.computed_hash))
            return true;
        std::optional<std::int64_t> own;
        if (receiver.person_id == matched->person_id) {
            own = *row.matched_transaction_id;
            receiver.booked.take_id(*own);
        } else {
            own = receiver.booked.take(amount, flow_type, *row.parsed_date, row.raw_counterparty);
        }
        if (!own)
            return false;
        TRY(import_repo::link_bank_line(run.connection(), *own, *row.computed_hash, run.batch_id()));
        receiver.held_hashes.insert(*row.computed_hash);
        return true;
    };

    Receiver& owner = run.owner();
    if (!TRY(linked(owner))) {
        booking.category_id = TRY(owner_category_for_match(run, row, flow_type, matched->category_id));
        TRY(run.check_category(owner.person_id, booking.category_id, flow_type));
        TRY(run.add(booking));
        ++owner.count;
    }
    for (std::size_t index = 0; index < others.size(); ++index) {
        Receiver& receiver = run.others()[index];
        if (TRY(linked(receiver)))
            continue;
        import_repo::StagedBooking copy = booking;
        copy.person_id = receiver.person_id;
        copy.category_id = TRY(fan_out_category(run, others[index], row, flow_type, matched->category_id));
        TRY(run.check_category(receiver.person_id, copy.category_id, flow_type));
        TRY(run.add(copy));
        ++receiver.count;
    }
    ++run.matched;
    return {};
}

Result<void> commit_row(CommitRun& run, std::vector<FanOutProfile>& others, const CommitRow& row,
    bool skip_before_start, std::optional<std::int32_t> start_year, std::int64_t account_id)
{
    if (row.matched_transaction_id)
        return match_row(run, others, row, start_year, account_id);
    Receiver& owner = run.owner();
    if (!row.parsed_date)
        return std::unexpected(row_error("Row {} has no parsed date", row));
    // A date the calendar does not have would be booked into no month that any view or total shows.
    if (!core::parse_iso_date(*row.parsed_date))
        return std::unexpected(row_error("Row {} has an invalid date", row));
    if (skip_before_start && start_year) {
        auto year = import_service::row_year(row.parsed_date);
        if (year && *year < *start_year)
            return {};
    }
    // The owner's duplicate test of staging only knows the ledger of that moment; a batch staged twice and
    // committed twice would book every amount twice.
    if (owner.holds(row.computed_hash))
        return {};
    if (!row.parsed_amount)
        return std::unexpected(row_error("Row {} has no parsed amount", row));
    // Every typed path holds amounts to the ceiling; a bank line beyond it would overflow every total it joins.
    if (*row.parsed_amount > money::MAX_AMOUNT || *row.parsed_amount < -money::MAX_AMOUNT)
        return std::unexpected(row_error("Row {} has an amount beyond 10000000000000 cents", row));
    // A line of 0,00 moves no money (banks write them for waived costs); it is left out as the rows before the
    // start year are, instead of failing the ledger's rule that an amount is positive.
    if (*row.parsed_amount == 0)
        return {};
    if (!row.suggested_flow_type)
        return std::unexpected(row_error("Row {} has no flow type", row));
    const std::string& flow_type = *row.suggested_flow_type;
    const std::vector<StagingSplit>& drafts = run.drafts_of(row.id);
    std::int64_t category_id = 0;
    if (!drafts.empty())
        category_id = drafts.front().category_id;
    else if (row.suggested_category_id)
        category_id = *row.suggested_category_id;
    else
        return std::unexpected(row_error("Row {} has no category assigned", row));
    auto effective_date = TRY(run.effective_date(*row.parsed_date, flow_type));
    if (row.is_refund && flow_type != "outflow")
        return std::unexpected(AppError::validation(text::format(
            "Row {}: is_refund=true is only valid for outflow rows (got '{}')", row_name(row), flow_type)));
    TRY(run.check_category(owner.person_id, category_id, flow_type));
    std::int64_t amount = *row.parsed_amount < 0 ? -*row.parsed_amount : *row.parsed_amount;

    import_repo::StagedBooking booking {
        .staged_row_id = row.id,
        .person_id = owner.person_id,
        .account_id = account_id,
        .category_id = category_id,
        .date = *row.parsed_date,
        .effective_date = effective_date,
        .flow_type = flow_type,
        .amount = amount,
        .is_refund = row.is_refund,
    };
    // The splits and the auto-link search need the new id; a row without them is written with the rows after it.
    if (drafts.empty() && !CommitRun::may_link(owner, row)) {
        TRY(run.add(booking));
    } else {
        auto id = TRY(run.insert(booking));
        if (!drafts.empty()) {
            std::vector<SplitInput> parts;
            parts.reserve(drafts.size());
            for (const StagingSplit& draft : drafts)
                parts.push_back(SplitInput { draft.category_id, draft.amount, draft.note });
            TRY(transaction_service::validate_splits(run.connection(), owner.person_id, flow_type, amount, parts));
            for (const SplitInput& part : parts)
                TRY(transaction_split_repo::insert_split(
                    run.connection(), id, part.category_id, part.amount, part.note));
        }
        TRY(run.auto_link(owner, row, booking, id));
    }
    run.learn(row.raw_counterparty, category_id);

    for (std::size_t index = 0; index < others.size(); ++index) {
        Receiver& receiver = run.others()[index];
        if (receiver.holds(row.computed_hash))
            continue;
        // The profile booked this payment on the account itself, by hand or through its recurring catch-up.
        if (receiver.booked.take(amount, flow_type, *row.parsed_date, row.raw_counterparty))
            continue;
        auto shared_category = TRY(fan_out_category(run, others[index], row, flow_type, category_id));
        TRY(run.check_category(receiver.person_id, shared_category, flow_type));
        import_repo::StagedBooking copy = booking;
        copy.person_id = receiver.person_id;
        copy.category_id = shared_category;
        if (CommitRun::may_link(receiver, row)) {
            auto copy_id = TRY(run.insert(copy));
            TRY(run.auto_link(receiver, row, copy, copy_id));
        } else {
            TRY(run.add(copy));
        }
        ++receiver.count;
    }
    ++owner.count;
    ++run.imported;
    return {};
}

}

std::string utc_now_rfc3339()
{
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
    auto days = std::chrono::floor<std::chrono::days>(seconds);
    std::chrono::year_month_day date { days };
    std::chrono::hh_mm_ss time { seconds - days };
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
        static_cast<long long>(time.seconds().count()));
    std::string out = text;
    if (nanos != 0) {
        // Room for any long long, so that the compiler sees that nothing is cut off.
        char fraction[24];
        if (nanos % 1'000'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1'000'000));
        else if (nanos % 1'000 == 0)
            std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1'000));
        else
            std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
        out += fraction;
    }
    return out + "+00:00";
}

Result<ImportCommitResult> commit_rows(db::Connection& connection, std::vector<FanOutProfile>& others,
    const std::vector<CommitRow>& rows, bool skip_before_start, std::optional<std::int32_t> start_year,
    std::int64_t owner, std::int64_t account_id, std::string_view batch_id, const FileAccountChoice& choice)
{
    std::vector<std::int64_t> other_ids;
    for (const FanOutProfile& profile : others)
        other_ids.push_back(profile.person_id);
    bool any_matched
        = std::any_of(rows.begin(), rows.end(), [](const CommitRow& row) { return row.matched_transaction_id; });
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<ImportCommitResult> {
        auto& tx = scope.connection();
        auto staged = TRY(import_repo::staged_row_count(tx, batch_id));
        // The run's statements end with this scope, before the transaction is committed.
        auto run = TRY(CommitRun::start(tx, other_ids, owner, account_id, batch_id, date_range(rows), any_matched));
        for (const CommitRow& row : rows) {
            auto committed = commit_row(run, others, row, skip_before_start, start_year, account_id);
            if (!committed) {
                // Written one at a time, the queued rows would have failed before this one was looked at. A failure
                // that ended the transaction leaves them unwritten: outside it, each statement would commit alone.
                if (tx.in_transaction())
                    TRY(run.flush());
                return std::unexpected(committed.error());
            }
        }
        TRY(run.flush());
        // The new transactions took their texts from the staged rows, which go now that the last one is written;
        // when anything fails later, the rollback brings them back with the rest.
        TRY(import_repo::delete_staged_rows(tx, batch_id));
        TRY(run.write_learned_mappings());
        if (choice.number)
            TRY(account_repo::set_import_account_number(tx, account_id, *choice.number));

        std::string committed_at = utc_now_rfc3339();
        auto changed = TRY(import_repo::mark_committed(tx, batch_id, owner, committed_at, account_id));
        if (changed != 1)
            return std::unexpected(AppError::conflict(text::format(
                "Import batch {} could not be finalized: expected exactly one staging row owned by person {}, found {}",
                batch_id, owner, changed)));
        std::uint32_t owner_count = run.owner().count;
        if (owner_count > 0)
            TRY(import_repo::insert_participant(tx, batch_id, owner, owner_count));
        nlohmann::json linked = nlohmann::json::array();
        for (const Receiver& receiver : run.others()) {
            linked.push_back(receiver.person_id);
            if (receiver.count > 0)
                TRY(import_repo::insert_participant(tx, batch_id, receiver.person_id, receiver.count));
        }
        nlohmann::json audit = { { "account_id", account_id }, { "batch_id", batch_id }, { "linked_profiles", linked },
            { "person_id", owner }, { "transactions_imported", owner_count } };
        TRY(audit_repo::log(tx,
            AuditEntry { .table = "imports",
                .record_id = 0,
                .action = AuditAction::Commit,
                .new_values = audit.dump(),
                .person_id = owner }));
        ImportCommitResult done {
            .imported = run.imported, .matched = run.matched, .left_out = 0, .other_accounts = choice.other_rows
        };
        done.left_out = static_cast<std::uint32_t>(
            std::max<std::int64_t>(0, staged - done.imported - done.matched - done.other_accounts));
        return done;
    });
}

namespace {

// Which own account of the file the commit imports. A file of one account (or of a layout without numbers) is
// imported whole, as it always was; of several, only the rows of the number chosen, or of the one the account was
// imported from before. Booking them all into one account would put other accounts' money in it.
Result<FileAccountChoice> choose_file_account(db::Connection& connection, std::string_view batch_id,
    std::int64_t account_id, std::optional<std::string> own_account)
{
    auto numbers = TRY(import_repo::own_accounts_of_batch(connection, batch_id));
    if (!own_account && numbers.size() > 1) {
        auto remembered = TRY(account_repo::import_account_number(connection, account_id));
        bool in_file = remembered && std::any_of(numbers.begin(), numbers.end(), [&](const auto& rows) {
            return rows.number == *remembered;
        });
        if (!in_file)
            return std::unexpected(coded_validation_error("several_own_accounts",
                "This file holds the rows of several accounts; choose which of them is this account"));
        own_account = std::move(remembered);
    }
    if (!own_account) {
        FileAccountChoice whole;
        if (numbers.size() == 1)
            whole.number = numbers.front().number;
        return whole;
    }
    FileAccountChoice choice { .number = own_account };
    bool found = false;
    for (const import_repo::OwnAccountRows& rows : numbers) {
        if (rows.number == *own_account)
            found = true;
        else
            choice.other_rows += static_cast<std::uint32_t>(rows.row_count);
    }
    if (!found)
        return std::unexpected(
            AppError::validation(text::format("This file holds no rows of account {}", *own_account)));
    return choice;
}

}

Result<ImportCommitResult> commit_import(db::Connection& connection, std::string_view batch_id, std::int64_t account_id,
    bool skip_before_start, std::optional<std::string> own_account)
{
    auto owner = TRY(import_repo::get_staging_batch_owner(connection, batch_id));
    if (!owner)
        return std::unexpected(AppError::validation(text::format("Unknown import batch {}", batch_id)));
    auto choice = TRY(choose_file_account(connection, batch_id, account_id, std::move(own_account)));
    auto rows = TRY(import_repo::rows_to_commit(connection, batch_id, account_id, choice.number));
    if (rows.empty())
        return std::unexpected(AppError::validation("No confirmed rows to import"));
    auto links = TRY(account_repo::list_account_links(connection, account_id));
    bool linked
        = std::any_of(links.begin(), links.end(), [&](const PersonAccount& link) { return link.person_id == *owner; });
    if (!linked)
        return std::unexpected(AppError::validation(
            "The selected account is not linked to your profile. Go to Finances → Accounts and link it first."));
    auto start_year = TRY(person_repo::get_planning_start_year(connection, *owner));
    auto before = import_service::count_rows_before_year(rows, start_year);
    if (before > 0 && !skip_before_start)
        return std::unexpected(AppError::before_start_year(
            text::format("{} import row(s) are dated before the planning start year {}", before, *start_year)));

    std::vector<FanOutProfile> others;
    for (const PersonAccount& link : TRY(account_repo::list_account_links(connection, account_id))) {
        if (link.person_id == *owner)
            continue;
        others.push_back(FanOutProfile { link.person_id,
            import_service::MappingMatcher(TRY(import_repo::list_mappings(connection, link.person_id))) });
    }
    // A batch of twenty thousand rows and their copies for a linked profile changes about 25 MB of pages, where the
    // connection's own cache holds two, and a year of card payments with their long notes changes more. Past the
    // cache's size every further row costs a spill to the log and a read back, so the cost of a large batch would
    // grow faster than its rows: the cache may hold two KiB for every transaction the commit can write, and 64 MiB
    // at the least. Declared before the transaction begins, so that it narrows after the end.
    auto transactions = static_cast<std::int64_t>(rows.size() * (1 + others.size()));
    db::WiderPageCache cache(connection, std::max<std::int64_t>(64 * 1024, 2 * transactions));
    return commit_rows(connection, others, rows, skip_before_start, start_year, *owner, account_id, batch_id, choice);
}

}
