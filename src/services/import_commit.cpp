#include "services/import_commit.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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
#include "services/category_service.hpp"
#include "services/commitment_rules.hpp"
#include "services/import_service.hpp"
#include "services/ledger_service.hpp"
#include "services/transaction_rules.hpp"
#include "services/transaction_service.hpp"

// How this file reads from the top:
// - the records the commit keeps while it runs: a `Line` per staged row, a `Receiver` per profile the lines are
//   booked for (with what the commit learned of that profile's categories), the owner's `LearnedMappings`, and the
//   `CommitRun` that holds them beside its prepared statements;
// - the rules of one line, in the order they are applied (`confirmed_booking`, `matched_booking`);
// - what a line becomes once its rules have passed (`import_line`, `match_line`);
// - the whole commit: `commit_import` checks the batch, `commit_rows` runs every line in one transaction.
namespace import_commit {

namespace {

// What the commit was asked to do: whose batch, into which account, and what becomes of the rows dated before the
// owner's start year.
struct CommitRequest {
    std::int64_t owner;
    std::int64_t account_id;
    std::string_view batch_id;
    bool skip_before_start;
    std::optional<std::int32_t> start_year;
};

// Which of a file's own accounts a commit imports: its number, and how many rows belong to the others.
struct FileAccountChoice {
    std::optional<std::string> number;
    std::uint32_t other_rows = 0;
};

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
    auto savepoint_step = TRY(savepoint.begin());
    Result<void> outcome = step();
    if (!connection.in_transaction())
        return std::unexpected(
            outcome ? AppError::database("The import transaction ended unexpectedly") : outcome.error());
    if (outcome)
        return savepoint_step.release();
    (void)savepoint_step.roll_back();
    if (!connection.in_transaction())
        return std::unexpected(outcome.error());
    return {};
}

// One staged row as the commit reads it: the row, and the split parts drafted for it (none for an unsplit row).
struct Line {
    const CommitRow& row;
    std::vector<StagingSplit> parts;
};

// What the commit learned of one profile's categories. Each question is asked of the database once: the commit
// writes no category, so an answer holds for its whole transaction. A database failure is never kept; it ends the
// commit.
struct KnownCategories {
    // Whether a category files a flow type in the profile, by category and flow type.
    std::map<std::pair<std::int64_t, std::string>, Result<void>> fits;
    // The live categories by flow type group and the matching key of their name (the first in the profile's order
    // of each), read when first needed.
    std::optional<std::map<std::pair<std::string, std::string>, std::int64_t>> by_name;
    // The first live category of each flow type, which files what nothing else does.
    std::map<std::string, std::int64_t, std::less<>> first_of_flow;
};

// A profile the batch's lines are booked for: the owner, or a profile linked to the account, which receives a copy
// of each line. What the commit looks up for it is read once and kept here.
struct Receiver {
    std::int64_t person_id;
    // A linked profile's learned mappings, by which it files a copy's counterparty; none for the owner, whose
    // category each row carries.
    std::optional<import_service::MappingMatcher> mappings;
    // The hashes it already holds from elsewhere: rows with one of them are not given to it again.
    std::unordered_set<std::string> held_hashes;
    // Without any auto-linking commitment nothing it receives can be linked, and the search is skipped.
    bool may_auto_link;
    // The payments it booked on the account by hand or through the catch-up, which the batch's lines must not give
    // it a second time. Loaded for the owner only when a line is matched to a booked payment.
    ledger_service::BookedPayments booked = {};
    KnownCategories categories = {};
    // The transactions the commit gave it, counted in the batch's participants.
    std::uint32_t received = 0;

    bool holds(const std::optional<std::string>& hash) const { return hash && held_hashes.contains(*hash); }
};

// The owner's mappings that the commit teaches: each trimmed counterparty points at the category its last row was
// committed under. Only the last category of each pattern survives the batch, so each pattern is written once, at
// the end, in the order the patterns first came up (the order in which a row-by-row write would have added them).
class LearnedMappings {
public:
    void learn(const std::optional<std::string>& counterparty, std::int64_t category_id)
    {
        if (!counterparty)
            return;
        std::string pattern = text::trim_white_space(*counterparty);
        if (pattern.empty())
            return;
        auto [at, added] = m_index.emplace(pattern, m_patterns.size());
        if (added)
            m_patterns.emplace_back(std::move(pattern), category_id);
        else
            m_patterns[at->second].second = category_id;
    }

    // The owner's mappings are read once, into a table by exact pattern: looked up one pattern at a time, each
    // look-up would walk all of the owner's mappings, and a file of thousands of new counterparties adds thousands
    // of them while it is being learned. A mapping that cannot be written leaves out only itself.
    Result<void> write(db::Connection& connection, db::Savepoint& savepoint, std::int64_t owner) const
    {
        if (m_patterns.empty())
            return {};
        std::unordered_map<std::string, std::int64_t> known;
        // As with the single look-ups this read stands for, a failure only means that no mapping is known, and each
        // pattern is inserted; a failure that ended the transaction itself, as a full disk does, ends the commit.
        auto listed = import_repo::mapping_patterns(connection, owner);
        if (!listed && !connection.in_transaction())
            return std::unexpected(listed.error());
        if (listed) {
            known.reserve(listed->size() + m_patterns.size());
            for (import_repo::MappingPattern& mapping : *listed)
                known.emplace(std::move(mapping.pattern), mapping.id);
        }
        // The learned patterns are distinct, so a new one is inserted once and never looked up again. The new ones
        // go in together; only when that fails is each tried on its own, as a failure leaves out only its own.
        std::vector<std::pair<std::string_view, std::int64_t>> fresh;
        for (const auto& [pattern, category_id] : m_patterns) {
            auto found = known.find(pattern);
            if (found == known.end()) {
                fresh.emplace_back(pattern, category_id);
                continue;
            }
            TRY(best_effort(connection, savepoint, [&]() -> Result<void> {
                return import_repo::update_mapping_category(connection, found->second, category_id);
            }));
        }
        if (fresh.empty())
            return {};
        bool together = false;
        TRY(best_effort(connection, savepoint, [&]() -> Result<void> {
            TRY(import_repo::insert_mappings(connection, owner, fresh));
            together = true;
            return {};
        }));
        if (together)
            return {};
        for (const auto& [pattern, category_id] : fresh) {
            TRY(best_effort(connection, savepoint, [&]() -> Result<void> {
                TRY(import_repo::insert_mapping(connection, owner, pattern, category_id));
                return {};
            }));
        }
        return {};
    }

private:
    std::vector<std::pair<std::string, std::int64_t>> m_patterns;
    std::unordered_map<std::string, std::size_t> m_index;
};

// The first and last calendar dates of the rows, "YYYY-MM-DD"; none when no row has one.
std::optional<std::pair<std::string, std::string>> date_range(const std::vector<CommitRow>& rows)
{
    std::optional<std::pair<std::string, std::string>> range;
    for (const CommitRow& row : rows) {
        if (!row.parsed_date || !dates::parse_iso_date(*row.parsed_date))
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

// The batch's rows in file order, each with the split parts drafted for it.
Result<std::vector<Line>> read_lines(
    db::Connection& connection, std::string_view batch_id, const std::vector<CommitRow>& rows)
{
    std::unordered_map<std::int64_t, std::vector<StagingSplit>> drafts;
    for (StagingSplit& draft : TRY(import_split_repo::splits_of_batch(connection, batch_id)))
        drafts[draft.staging_row_id].push_back(std::move(draft));
    std::vector<Line> lines;
    lines.reserve(rows.size());
    for (const CommitRow& row : rows) {
        auto found = drafts.find(row.id);
        lines.push_back(Line { row, found == drafts.end() ? std::vector<StagingSplit>() : std::move(found->second) });
    }
    return lines;
}

// One commit while it runs: its request, its lines and receivers, the prepared statements, and the answers that
// cannot change while its own transaction runs (the settings behind the booking months, the categories' names; the
// commit writes none of them).
class CommitRun {
public:
    static Result<CommitRun> start(db::Connection& connection, const CommitRequest& request,
        const std::vector<CommitRow>& rows, std::span<const std::int64_t> linked)
    {
        auto writer = TRY(import_repo::LedgerWriter::prepare(connection));
        auto savepoint = TRY(db::Savepoint::prepare(connection));
        CommitRun run(connection, request, std::move(writer), std::move(savepoint));
        run.m_lines = TRY(read_lines(connection, request.batch_id, rows));
        auto held = TRY(import_repo::hashes_held_outside_batch(connection, request.batch_id, request.account_id));
        auto dates = date_range(rows);
        run.m_owner = TRY(run.receiver(request.owner, held));
        // Only a matched line looks for the owner's own typed payments: a confirmed one is imported as it stands.
        bool any_matched
            = std::any_of(rows.begin(), rows.end(), [](const CommitRow& row) { return row.matched_transaction_id; });
        if (dates && any_matched)
            run.m_owner.booked = TRY(ledger_service::BookedPayments::load(
                connection, request.owner, request.account_id, dates->first, dates->second));
        run.m_others.reserve(linked.size());
        for (std::int64_t person_id : linked) {
            Receiver receiver = TRY(run.receiver(person_id, held));
            receiver.mappings.emplace(TRY(import_repo::list_mappings(connection, person_id)));
            if (dates)
                receiver.booked = TRY(ledger_service::BookedPayments::load(
                    connection, person_id, request.account_id, dates->first, dates->second));
            run.m_others.push_back(std::move(receiver));
        }
        return run;
    }

    db::Connection& connection() { return m_connection; }
    const CommitRequest& request() const { return m_request; }
    const std::vector<Line>& lines() const { return m_lines; }
    Receiver& owner() { return m_owner; }
    std::vector<Receiver>& others() { return m_others; }
    // The confirmed rows imported, and the lines matched to a booked payment.
    std::uint32_t imported = 0;
    std::uint32_t matched = 0;

    // The month a row of the date and flow type counts in. Remembered for the whole commit, so the text may be
    // viewed until its transactions are written.
    Result<std::string_view> effective_date(const std::string& date, const std::string& flow_type)
    {
        std::string key = date + '\n' + flow_type;
        if (auto known = m_effective_dates.find(key); known != m_effective_dates.end())
            return known->second;
        auto computed = TRY(transaction_rules::compute_effective_date(m_connection, date, flow_type));
        return m_effective_dates.emplace(std::move(key), std::move(computed)).first->second;
    }

    // Whether the category files a transaction of the flow type in the receiver's profile.
    Result<void> fits(Receiver& receiver, std::int64_t category_id, std::string_view flow_type)
    {
        auto& fits = receiver.categories.fits;
        auto key = std::make_pair(category_id, std::string(flow_type));
        if (auto known = fits.find(key); known != fits.end())
            return known->second;
        auto result
            = category_service::validate_category_for_flow(m_connection, receiver.person_id, category_id, flow_type);
        if (result || result.error().is_validation())
            fits.emplace(std::move(key), result);
        return result;
    }

    // The receiver's live category in the flow type's group whose name is the named category's by the matching key,
    // the first in the profile's order; none when the profile has no such category.
    Result<std::optional<std::int64_t>> same_name_category(
        Receiver& receiver, std::int64_t named_category_id, std::string_view flow_type)
    {
        std::string_view name = TRY(name_key(named_category_id));
        if (name.empty())
            return std::nullopt;
        auto& by_name = receiver.categories.by_name;
        if (!by_name) {
            auto categories = TRY(category_repo::list_active_categories(m_connection, receiver.person_id));
            by_name.emplace();
            for (const Category& category : categories)
                by_name->try_emplace(
                    { category.flow_type_group, text::normalize_match_key(category.name) }, category.id);
        }
        auto found = by_name->find({ std::string(flow_type), std::string(name) });
        if (found == by_name->end())
            return std::nullopt;
        return found->second;
    }

    // The receiver's first live category of the flow type; a profile without one cannot receive the row.
    Result<std::int64_t> first_of_flow(Receiver& receiver, std::string_view flow_type)
    {
        auto& first = receiver.categories.first_of_flow;
        if (auto known = first.find(flow_type); known != first.end())
            return known->second;
        auto fallback = import_repo::query_fanout_category(m_connection, receiver.person_id, flow_type);
        if (!fallback && fallback.error().is_no_rows())
            return std::unexpected(AppError::validation(text::format(
                "Linked profile {} has no active {} category for this shared-account import; add one and re-import",
                receiver.person_id, flow_type)));
        if (fallback)
            first.emplace(std::string(flow_type), *fallback);
        return fallback;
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

    void learn(const std::optional<std::string>& counterparty, std::int64_t category_id)
    {
        m_learned.learn(counterparty, category_id);
    }

    Result<void> write_learned_mappings() { return m_learned.write(m_connection, m_savepoint, m_owner.person_id); }

private:
    CommitRun(db::Connection& connection, const CommitRequest& request, import_repo::LedgerWriter writer,
        db::Savepoint savepoint)
        : m_connection(connection)
        , m_request(request)
        , m_writer(std::move(writer))
        , m_savepoint(std::move(savepoint))
    {
    }

    Result<Receiver> receiver(std::int64_t person_id, const std::vector<import_repo::HeldHash>& held)
    {
        Receiver receiver {
            .person_id = person_id,
            .mappings = std::nullopt,
            .held_hashes = {},
            .may_auto_link = TRY(commitment_payment_repo::has_auto_link_commitments(m_connection, person_id)),
        };
        for (const import_repo::HeldHash& entry : held) {
            if (entry.person_id == person_id)
                receiver.held_hashes.insert(entry.hash);
        }
        return receiver;
    }

    // The matching key of a category's name (of any profile), empty for a category that is not there.
    Result<std::string_view> name_key(std::int64_t category_id)
    {
        auto known = m_name_keys.find(category_id);
        if (known == m_name_keys.end()) {
            auto category = TRY(category_repo::get_category(m_connection, category_id));
            std::string key = category ? text::normalize_match_key(category->name) : std::string();
            known = m_name_keys.emplace(category_id, std::move(key)).first;
        }
        return std::string_view(known->second);
    }

    db::Connection& m_connection;
    CommitRequest m_request;
    import_repo::LedgerWriter m_writer;
    db::Savepoint m_savepoint;
    // One date for the whole commit, read once instead of once per row.
    std::string m_today = local_clock::today_text();
    std::vector<Line> m_lines;
    Receiver m_owner { .person_id = 0, .mappings = std::nullopt, .held_hashes = {}, .may_auto_link = false };
    std::vector<Receiver> m_others;
    LearnedMappings m_learned;
    // Booking months by date and flow type.
    std::unordered_map<std::string, std::string> m_effective_dates;
    // The matching keys of the names of the categories that rows were filed under or matched payments are in.
    std::unordered_map<std::int64_t, std::string> m_name_keys;
};

// The rules of one line, in the order they are applied, and the small judgements they share.

bool beyond_ceiling(std::int64_t amount)
{
    return amount > money::MAX_AMOUNT || amount < -money::MAX_AMOUNT;
}

bool before_start_year(const CommitRow& row, std::optional<std::int32_t> start_year)
{
    auto year = import_service::row_year(row.parsed_date);
    return start_year && year && *year < *start_year;
}

// The owner's booking of a row whose rules have passed: the amount without its sign, on the commit's account.
import_repo::StagedBooking owner_booking(
    CommitRun& run, const CommitRow& row, std::int64_t category_id, std::string_view effective_date)
{
    return import_repo::StagedBooking {
        .staged_row_id = row.id,
        .person_id = run.owner().person_id,
        .account_id = run.request().account_id,
        .category_id = category_id,
        .date = *row.parsed_date,
        .effective_date = effective_date,
        .flow_type = *row.suggested_flow_type,
        .amount = *row.parsed_amount < 0 ? -*row.parsed_amount : *row.parsed_amount,
        .is_refund = row.is_refund,
    };
}

// A confirmed line, by its rules in order: the owner's booking of it, none when the line is left out, or the error
// that stops the whole commit.
Result<std::optional<import_repo::StagedBooking>> confirmed_booking(CommitRun& run, const Line& line)
{
    const CommitRow& row = line.row;
    const CommitRequest& request = run.request();
    if (!row.parsed_date)
        return std::unexpected(row_error("Row {} has no parsed date", row));
    // A date the calendar does not have would be booked into no month that any view or total shows.
    if (!dates::parse_iso_date(*row.parsed_date))
        return std::unexpected(row_error("Row {} has an invalid date", row));
    if (request.skip_before_start && before_start_year(row, request.start_year))
        return std::nullopt;
    // The owner's duplicate test of staging only knows the ledger of that moment; a batch staged twice and
    // committed twice would book every amount twice.
    if (run.owner().holds(row.computed_hash))
        return std::nullopt;
    if (!row.parsed_amount)
        return std::unexpected(row_error("Row {} has no parsed amount", row));
    // Every typed path holds amounts to the ceiling; a bank line beyond it would overflow every total it joins.
    if (beyond_ceiling(*row.parsed_amount))
        return std::unexpected(row_error("Row {} has an amount beyond 10000000000000 cents", row));
    // A line of 0,00 moves no money (banks write them for waived costs); it is left out as the rows before the
    // start year are, instead of failing the ledger's rule that an amount is positive.
    if (*row.parsed_amount == 0)
        return std::nullopt;
    if (!row.suggested_flow_type)
        return std::unexpected(row_error("Row {} has no flow type", row));
    const std::string& flow_type = *row.suggested_flow_type;
    // A split line is the owner's under its first part's category.
    std::optional<std::int64_t> category_id
        = line.parts.empty() ? row.suggested_category_id : std::optional(line.parts.front().category_id);
    if (!category_id)
        return std::unexpected(row_error("Row {} has no category assigned", row));
    auto effective_date = TRY(run.effective_date(*row.parsed_date, flow_type));
    if (row.is_refund && flow_type != "outflow")
        return std::unexpected(AppError::validation(text::format(
            "Row {}: is_refund=true is only valid for outflow rows (got '{}')", row_name(row), flow_type)));
    TRY(run.fits(run.owner(), *category_id, flow_type));
    return owner_booking(run, row, *category_id, effective_date);
}

// A line matched to a payment that was typed or made by the catch-up: its booking (without a category yet) and
// that payment.
struct Match {
    import_repo::StagedBooking booking;
    MatchedPayment payment;
};

// A line left unconfirmed because a booked payment stands for it, by its rules in order: none when it is left out,
// as every unconfirmed row is. It is left out unless it has a date the calendar has, an amount other than 0,00
// within the ceiling, a flow type and an import hash, is not dated before the start year, and the payment it was
// matched to is still there.
Result<std::optional<Match>> matched_booking(CommitRun& run, const Line& line)
{
    const CommitRow& row = line.row;
    if (!row.parsed_date || !dates::parse_iso_date(*row.parsed_date) || !row.parsed_amount || *row.parsed_amount == 0
        || !row.suggested_flow_type || !row.computed_hash)
        return std::nullopt;
    if (beyond_ceiling(*row.parsed_amount))
        return std::nullopt;
    if (before_start_year(row, run.request().start_year))
        return std::nullopt;
    auto payment = TRY(import_repo::matched_payment(run.connection(), *row.matched_transaction_id));
    if (!payment)
        return std::nullopt;
    auto effective_date = TRY(run.effective_date(*row.parsed_date, *row.suggested_flow_type));
    return Match { .booking = owner_booking(run, row, 0, effective_date), .payment = *payment };
}

// What a line becomes once its rules have passed.

// The category a receiver files a row under where the owner's choice does not decide it: the preferred category
// when it fits, else the receiver's category of the same name as `named_after`, else its first live category of the
// flow type.
Result<std::int64_t> receivers_category(CommitRun& run, Receiver& receiver, std::string_view flow_type,
    std::optional<std::int64_t> preferred, std::int64_t named_after)
{
    auto fitting = [&](std::int64_t category_id) -> Result<bool> {
        auto fits = run.fits(receiver, category_id, flow_type);
        if (fits)
            return true;
        if (!fits.error().is_validation())
            return std::unexpected(fits.error());
        return false;
    };
    if (preferred && TRY(fitting(*preferred)))
        return *preferred;
    auto named = TRY(run.same_name_category(receiver, named_after, flow_type));
    if (named && TRY(fitting(*named)))
        return *named;
    return run.first_of_flow(receiver, flow_type);
}

// The category a linked profile's first matching mapping gives the row's counterparty.
std::optional<std::int64_t> mapped_category(Receiver& receiver, const CommitRow& row)
{
    if (!row.raw_counterparty || !receiver.mappings)
        return std::nullopt;
    return receiver.mappings->category_for(*row.raw_counterparty);
}

// The split parts of the owner's new transaction, checked against its amount as a typed split is.
Result<void> write_parts(
    CommitRun& run, const Line& line, const import_repo::StagedBooking& booking, std::int64_t transaction_id)
{
    if (line.parts.empty())
        return {};
    std::vector<SplitInput> parts;
    parts.reserve(line.parts.size());
    for (const StagingSplit& draft : line.parts)
        parts.push_back(SplitInput { draft.category_id, draft.amount, draft.note });
    TRY(transaction_service::validate_splits(
        run.connection(), booking.person_id, booking.flow_type, booking.amount, parts));
    for (const SplitInput& part : parts)
        TRY(transaction_split_repo::insert_split(
            run.connection(), transaction_id, part.category_id, part.amount, part.note));
    return {};
}

// A linked profile's copy of a confirmed line, unsplit, under its own mapping's category when that fits, else its
// category of the same name as the owner's (the first part's for a split row), else its first live category of the
// flow type. It gets none when it holds the line's hash already, or booked the payment on the account itself, by
// hand or through its recurring catch-up.
Result<void> give_copy(CommitRun& run, Receiver& receiver, const Line& line, const import_repo::StagedBooking& booking)
{
    const CommitRow& row = line.row;
    if (receiver.holds(row.computed_hash))
        return {};
    if (receiver.booked.take(booking.amount, booking.flow_type, booking.date, row.raw_counterparty))
        return {};
    import_repo::StagedBooking copy = booking;
    copy.person_id = receiver.person_id;
    copy.category_id = TRY(
        receivers_category(run, receiver, booking.flow_type, mapped_category(receiver, row), booking.category_id));
    TRY(run.fits(receiver, copy.category_id, copy.flow_type));
    if (CommitRun::may_link(receiver, row)) {
        auto copy_id = TRY(run.insert(copy));
        TRY(run.auto_link(receiver, row, copy, copy_id));
    } else {
        TRY(run.add(copy));
    }
    ++receiver.received;
    return {};
}

// A confirmed line becomes the owner's transaction, with its split parts and its link to the one commitment it
// pays, teaches the owner's mapping of its counterparty, and gives every linked profile its copy.
Result<void> import_line(CommitRun& run, const Line& line, const import_repo::StagedBooking& booking)
{
    const CommitRow& row = line.row;
    Receiver& owner = run.owner();
    // The split parts and the auto-link search need the new id; a row without them is written with the rows after it.
    if (line.parts.empty() && !CommitRun::may_link(owner, row)) {
        TRY(run.add(booking));
    } else {
        auto id = TRY(run.insert(booking));
        TRY(write_parts(run, line, booking, id));
        TRY(run.auto_link(owner, row, booking, id));
    }
    run.learn(row.raw_counterparty, booking.category_id);
    for (Receiver& receiver : run.others())
        TRY(give_copy(run, receiver, line, booking));
    ++owner.received;
    ++run.imported;
    return {};
}

// Whether the receiver has the matched line already: it holds the line's hash, or one of its own booked payments is
// the line (the payment the line was matched to, when it is the receiver's), which then takes the line's import
// hash and batch and keeps its category and texts.
Result<bool> has_matched_line(CommitRun& run, Receiver& receiver, const Line& line, const Match& match)
{
    const CommitRow& row = line.row;
    if (receiver.holds(row.computed_hash))
        return true;
    std::optional<std::int64_t> own;
    if (receiver.person_id == match.payment.person_id) {
        own = *row.matched_transaction_id;
        receiver.booked.take_id(*own);
    } else {
        own = receiver.booked.take(
            match.booking.amount, match.booking.flow_type, match.booking.date, row.raw_counterparty);
    }
    if (!own)
        return false;
    TRY(import_repo::link_bank_line(run.connection(), *own, *row.computed_hash, run.request().batch_id));
    receiver.held_hashes.insert(*row.computed_hash);
    return true;
}

// A matched line gets exactly one row in every profile the fan-out serves: a profile's own booked payment of it
// (see has_matched_line), or else a new row, the owner's in the row's category when it fits and a linked profile's
// in its mapping's category; either falls back to the profile's category of the payment's name.
Result<void> match_line(CommitRun& run, const Line& line, const Match& match)
{
    const CommitRow& row = line.row;
    std::string_view flow_type = match.booking.flow_type;
    Receiver& owner = run.owner();
    if (!TRY(has_matched_line(run, owner, line, match))) {
        import_repo::StagedBooking own = match.booking;
        own.category_id
            = TRY(receivers_category(run, owner, flow_type, row.suggested_category_id, match.payment.category_id));
        TRY(run.fits(owner, own.category_id, flow_type));
        TRY(run.add(own));
        ++owner.received;
    }
    for (Receiver& receiver : run.others()) {
        if (TRY(has_matched_line(run, receiver, line, match)))
            continue;
        import_repo::StagedBooking copy = match.booking;
        copy.person_id = receiver.person_id;
        copy.category_id = TRY(
            receivers_category(run, receiver, flow_type, mapped_category(receiver, row), match.payment.category_id));
        TRY(run.fits(receiver, copy.category_id, flow_type));
        TRY(run.add(copy));
        ++receiver.received;
    }
    ++run.matched;
    return {};
}

// One line of the batch: its rules, then what it becomes.
Result<void> commit_line(CommitRun& run, const Line& line)
{
    if (line.row.matched_transaction_id) {
        auto match = TRY(matched_booking(run, line));
        if (match)
            TRY(match_line(run, line, *match));
        return {};
    }
    auto booking = TRY(confirmed_booking(run, line));
    if (booking)
        TRY(import_line(run, line, *booking));
    return {};
}

// The whole commit.

// The write of commit_import once its checks have passed, in its own transaction: every line in file order, then
// the staged rows go, the learned mappings are written, the account remembers the file's number (when there is
// one), and the batch is marked committed with its participants and one audit row.
Result<ImportCommitResult> commit_rows(db::Connection& connection, const CommitRequest& request,
    const std::vector<CommitRow>& rows, std::span<const std::int64_t> linked, const FileAccountChoice& choice)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<ImportCommitResult> {
        auto& tx = scope.connection();
        auto staged = TRY(import_repo::staged_row_count(tx, request.batch_id));
        // The run's statements end with this scope, before the transaction is committed.
        auto run = TRY(CommitRun::start(tx, request, rows, linked));
        for (const Line& line : run.lines()) {
            auto committed = commit_line(run, line);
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
        TRY(import_repo::delete_staged_rows(tx, request.batch_id));
        TRY(run.write_learned_mappings());
        if (choice.number)
            TRY(account_repo::set_import_account_number(tx, request.account_id, *choice.number));

        std::string committed_at = utc_now_rfc3339();
        auto changed
            = TRY(import_repo::mark_committed(tx, request.batch_id, request.owner, committed_at, request.account_id));
        if (changed != 1)
            return std::unexpected(AppError::conflict(text::format(
                "Import batch {} could not be finalized: expected exactly one staging row owned by person {}, found {}",
                request.batch_id, request.owner, changed)));
        std::uint32_t owner_count = run.owner().received;
        if (owner_count > 0)
            TRY(import_repo::insert_participant(tx, request.batch_id, request.owner, owner_count));
        nlohmann::json linked_profiles = nlohmann::json::array();
        for (const Receiver& receiver : run.others()) {
            linked_profiles.push_back(receiver.person_id);
            if (receiver.received > 0)
                TRY(import_repo::insert_participant(tx, request.batch_id, receiver.person_id, receiver.received));
        }
        nlohmann::json audit = { { "account_id", request.account_id }, { "batch_id", request.batch_id },
            { "linked_profiles", linked_profiles }, { "person_id", request.owner },
            { "transactions_imported", owner_count } };
        TRY(audit_repo::log(tx,
            AuditEntry { .table = "imports",
                .record_id = 0,
                .action = AuditAction::Commit,
                .new_values = audit.dump(),
                .person_id = request.owner }));
        ImportCommitResult done {
            .imported = run.imported, .matched = run.matched, .left_out = 0, .other_accounts = choice.other_rows
        };
        done.left_out = static_cast<std::uint32_t>(
            std::max<std::int64_t>(0, staged - done.imported - done.matched - done.other_accounts));
        return done;
    });
}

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

    // Every other profile that has the account receives a copy of each line.
    std::vector<std::int64_t> others;
    for (const PersonAccount& link : links) {
        if (link.person_id != *owner)
            others.push_back(link.person_id);
    }
    // A batch of twenty thousand rows and their copies for a linked profile changes about 25 MB of pages, where the
    // connection's own cache holds two, and a year of card payments with their long notes changes more. Past the
    // cache's size every further row costs a spill to the log and a read back, so the cost of a large batch would
    // grow faster than its rows: the cache may hold two KiB for every transaction the commit can write, and 64 MiB
    // at the least. Declared before the transaction begins, so that it narrows after the end.
    auto transactions = static_cast<std::int64_t>(rows.size() * (1 + others.size()));
    db::WiderPageCache cache(connection, std::max<std::int64_t>(64 * 1024, 2 * transactions));
    CommitRequest request { .owner = *owner,
        .account_id = account_id,
        .batch_id = batch_id,
        .skip_before_start = skip_before_start,
        .start_year = start_year };
    return commit_rows(connection, request, rows, others, choice);
}

}
