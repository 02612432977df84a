#include "services/import_service.hpp"

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <uuid/uuid.h>

#include "core/dates.hpp"
#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/person_repo.hpp"
#include "services/bank_file.hpp"
#include "services/bank_layout.hpp"
#include "services/category_service.hpp"
#include "services/ledger_service.hpp"
#include "services/staging_threads.hpp"
#include "services/transaction_service.hpp"

namespace import_service {

using bank_statement::bank_kind_name;
using bank_statement::detect_layout;
using bank_statement::FileLayout;
using bank_statement::LineRead;
using bank_statement::normalize_counterparty;
using bank_statement::split_lines;

namespace {

// The validation codes of a bank line that is staged to be seen but cannot be imported as it stands: a date that
// is not a calendar date, and an amount beyond what the ledger holds.
constexpr const char* INVALID_DATE = "invalid_date";
constexpr const char* AMOUNT_TOO_LARGE = "amount_too_large";
// The refusal of a file whose first line no bank layout recognises.
constexpr const char* UNKNOWN_BANK_FILE = "unknown_bank_file";

AppError unknown_batch(std::string_view batch_id)
{
    return AppError::validation(text::format("Unknown import batch {}", batch_id));
}

Result<std::int64_t> require_owner(db::Connection& connection, std::string_view batch_id)
{
    auto owner = TRY(import_repo::get_staging_batch_owner(connection, batch_id));
    if (!owner)
        return std::unexpected(unknown_batch(batch_id));
    return *owner;
}

// The amount that split parts must add up to: the size of the row's amount, whatever its sign.
std::int64_t magnitude(std::int64_t amount)
{
    if (amount == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return amount < 0 ? -amount : amount;
}

// The category check of one staging or review call, remembered per category and flow type: within one
// transaction the answer cannot change, and a file or patch list names the same few categories again and again.
class CategoryChecks {
public:
    CategoryChecks(db::Connection& connection, std::int64_t owner)
        : m_connection(connection)
        , m_owner(owner)
    {
    }

    Result<void> check(std::int64_t category_id, std::string_view flow_type)
    {
        // A flow type is remembered by its place among the known ones, so that a row's check builds no text; any
        // other word is checked again each time.
        const auto& flow_types = category_service::FLOW_TYPES;
        auto flow = std::ranges::find(flow_types, flow_type);
        if (flow == flow_types.end())
            return category_service::validate_category_for_flow(m_connection, m_owner, category_id, flow_type);
        Key key { category_id, static_cast<std::size_t>(flow - flow_types.begin()) };
        auto place = std::ranges::lower_bound(m_known, key, {}, &Known::key);
        if (place != m_known.end() && place->key == key)
            return place->result;
        auto result = category_service::validate_category_for_flow(m_connection, m_owner, category_id, flow_type);
        // Database failures are not remembered: they end the call anyway.
        if (result || result.error().is_validation())
            m_known.insert(place, Known { key, result });
        return result;
    }

private:
    db::Connection& m_connection;
    std::int64_t m_owner;
    // The answers in key order, searched by halves: a few categories, asked for on every row.
    using Key = std::pair<std::int64_t, std::size_t>;
    struct Known {
        Key key;
        Result<void> result;
    };
    std::vector<Known> m_known;
};

struct Suggestion {
    std::string flow_type;
    std::optional<std::int64_t> category_id;
    bool is_refund = false;
    bool fits = false;
};

// The learned category of a row, `category` (the first mapping whose key occurs in the counterparty's key), as it
// fits the row. Money coming in from a counterparty mapped to an expense becomes a proposed refund of that expense.
Result<Suggestion> suggest(CategoryChecks& checks, std::optional<std::int64_t> category, std::string flow_type)
{
    Suggestion suggestion { .flow_type = std::move(flow_type), .category_id = std::nullopt };
    if (!category)
        return suggestion;

    auto fitting = checks.check(*category, suggestion.flow_type);
    if (fitting) {
        suggestion.category_id = *category;
        suggestion.fits = true;
        return suggestion;
    }
    if (!fitting.error().is_validation())
        return std::unexpected(fitting.error());
    if (suggestion.flow_type != "inflow")
        return suggestion;
    auto as_refund = checks.check(*category, "outflow");
    if (as_refund) {
        suggestion.flow_type = "outflow";
        suggestion.category_id = *category;
        suggestion.is_refund = true;
        return suggestion;
    }
    if (!as_refund.error().is_validation())
        return std::unexpected(as_refund.error());
    return suggestion;
}

Result<void> check_row_for_edit(const std::optional<StagedRowState>& state, std::int64_t id, std::string_view batch_id,
    std::string_view duplicate_message)
{
    if (!state)
        return std::unexpected(AppError::validation(text::format("Staged row {} not found", id)));
    if (state->batch_id != batch_id)
        return std::unexpected(
            AppError::validation(text::format("Staged row {} does not belong to batch {}", id, batch_id)));
    if (state->is_imported_duplicate())
        return std::unexpected(AppError::validation(text::format(duplicate_message, id)));
    return {};
}

Result<void> write_splits(db::Connection& connection, std::int64_t row_id, std::span<const SplitInput> splits)
{
    TRY(import_split_repo::delete_splits(connection, row_id));
    for (const SplitInput& split : splits)
        TRY(import_split_repo::insert_split(connection, row_id, split.category_id, split.amount, split.note));
    return {};
}

// One line of the file as staging reads it before anything is looked up in the database: the row as it will be
// staged, still without its suggestion and duplicate, the category its counterparty is mapped to and its
// direction. The row is written from where it stands.
struct ParsedLine {
    NewStagingRow staged;
    std::optional<std::int64_t> mapped_category;
    bool is_inflow;
};

// The first and the last calendar date among some rows, "YYYY-MM-DD"; none where no row has one.
struct DateRange {
    std::string first;
    std::string last;
};

void widen(std::optional<DateRange>& range, const std::string& date)
{
    if (!range) {
        range = DateRange { date, date };
        return;
    }
    if (date < range->first)
        range->first = date;
    if (date > range->last)
        range->last = date;
}

// The rows of each own account number a file names, by number.
using AccountRows = std::map<std::string, std::uint32_t, std::less<>>;

// One part of the file as staging reads it: its rows in file order, the range of their dates, the rows of each own
// account, and the numbers of the lines it could not read.
struct ReadPart {
    std::vector<ParsedLine> lines;
    std::optional<DateRange> dates;
    AccountRows own_accounts;
    std::vector<std::int64_t> unreadable_lines;
};

// Counts one row of `number`: a bank writes an account's rows together, so the account of the row before is
// tried first.
void count_row(AccountRows& rows, AccountRows::iterator& last, const std::string& number)
{
    if (last == rows.end() || last->first != number)
        last = rows.try_emplace(number).first;
    ++last->second;
}

// Why a row cannot be imported as it stands, or none. A date the calendar does not have (a 13th month,
// 30 February) is booked into no month that any view or total shows, and an amount beyond the ledger's ceiling
// would overflow every total it is added to: such a line is kept for the person to see, but cannot be imported.
std::optional<std::string> row_fault(bank_statement::ParsedRow& row)
{
    if (row.parsed_date && !dates::parse_iso_date(*row.parsed_date)) {
        row.parsed_date.reset();
        return INVALID_DATE;
    }
    if (row.amount && (*row.amount > money::MAX_AMOUNT || *row.amount < -money::MAX_AMOUNT))
        return AMOUNT_TOO_LARGE;
    return std::nullopt;
}

// The staging rules of one line, in order: the layout reads the line (a blank line is no line of the download; a
// line with too few fields is counted as unreadable); the counterparty is normalised; the import hash is made from
// the bank's own counterparty; the counterparty's learned category is found; and the row's date and amount are
// judged. The rules that need the database (the suggestion, the duplicate, the confirmation) follow in stage_rows.
// The lines given are numbered from `first_number`.
ReadPart read_line_range(std::span<const std::string_view> lines, std::int64_t first_number, const FileLayout& layout,
    const MappingMatcher& matcher)
{
    // A file names the same few counterparties again and again.
    std::unordered_map<std::string, std::optional<std::int64_t>> mapped;
    ReadPart part;
    std::vector<ParsedLine>& parsed_lines = part.lines;
    parsed_lines.reserve(lines.size());
    std::int64_t line_number = first_number - 1;
    auto last_account = part.own_accounts.end();
    for (std::string_view line : lines) {
        ++line_number;
        LineRead read = bank_statement::read_line(layout, line);
        if (read.kind == LineRead::Kind::Unreadable)
            part.unreadable_lines.push_back(line_number);
        if (read.kind != LineRead::Kind::Row)
            continue;
        auto& parsed = read.row;
        std::optional<std::string> counterparty;
        if (parsed->counterparty)
            counterparty = normalize_counterparty(*parsed->counterparty);
        auto hash = layout.layout->hash(*parsed);
        // Once hashed, the bank's own counterparty text is left for the one staged, and let go of by the thread
        // that made it.
        parsed->counterparty.reset();
        parsed->hash_counterparty.reset();
        std::optional<std::int64_t> category;
        if (counterparty) {
            auto [known, added] = mapped.try_emplace(*counterparty);
            if (added)
                known->second = matcher.find_category(*counterparty);
            category = known->second;
        }
        std::optional<std::string> validation_error = row_fault(*parsed);
        if (parsed->parsed_date)
            widen(part.dates, *parsed->parsed_date);
        if (parsed->own_account)
            count_row(part.own_accounts, last_account, *parsed->own_account);
        parsed_lines.push_back(ParsedLine {
            .staged = NewStagingRow {
                .raw_date = std::move(parsed->raw_date),
                .raw_amount = std::move(parsed->raw_amount),
                .raw_description = std::move(parsed->description),
                .raw_counterparty = std::move(counterparty),
                .parsed_date = std::move(parsed->parsed_date),
                .parsed_amount = parsed->amount,
                .suggested_flow_type = std::nullopt,
                .suggested_category_id = std::nullopt,
                .computed_hash = std::move(hash),
                .duplicate_of_id = std::nullopt,
                .validation_error = std::move(validation_error),
                .is_confirmed = false,
                .is_refund = false,
                .counter_account = std::move(parsed->counter_account),
                .mutation_type = std::move(parsed->mutation_type),
                .memo = std::move(parsed->memo),
                .source_line = line_number,
                .own_account = std::move(parsed->own_account),
            },
            .mapped_category = category,
            .is_inflow = parsed->is_inflow,
        });
    }
    return part;
}

// The rows nearest the two ends of the file that have a calendar date, looked at no further than a few lines in;
// none when those lines hold no such row.
constexpr std::size_t OUTER_ROWS_LOOKED_AT = 16;

std::optional<DateRange> outer_row_dates(std::span<const std::string_view> lines, const FileLayout& layout)
{
    auto date_of = [&](std::string_view line) -> std::optional<std::string> {
        LineRead read = bank_statement::read_line(layout, line);
        if (!read.row || !read.row->parsed_date || !dates::parse_iso_date(*read.row->parsed_date))
            return std::nullopt;
        return std::move(read.row->parsed_date);
    };
    std::size_t reach = std::min(OUTER_ROWS_LOOKED_AT, lines.size());
    std::optional<DateRange> range;
    for (std::size_t at = 0; at < reach && !range; ++at) {
        if (auto date = date_of(lines[at]))
            widen(range, *date);
    }
    if (!range)
        return std::nullopt;
    for (std::size_t at = 0; at < reach; ++at) {
        if (auto date = date_of(lines[lines.size() - 1 - at])) {
            widen(range, *date);
            return range;
        }
    }
    return std::nullopt;
}

Result<void> write_row_patches(
    db::Connection& connection, std::span<const StagedRowPatch> patches, std::string_view batch_id, std::int64_t owner)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& tx = scope.connection();
        auto writer = TRY(import_repo::ReviewWriter::prepare(tx));
        CategoryChecks checks(tx, owner);
        for (const StagedRowPatch& patch : patches) {
            if (!category_service::is_valid_flow_type(patch.flow_type))
                return std::unexpected(AppError::validation(
                    text::format("Staged row {}: invalid flow type '{}'", patch.id, patch.flow_type)));
            if (patch.is_refund && patch.flow_type != "outflow")
                return std::unexpected(AppError::validation(text::format(
                    "Staged row {}: refund is only valid for outflow (got '{}')", patch.id, patch.flow_type)));
            auto reviewed = TRY(writer.row_state(patch.id));
            std::optional<StagedRowState> state;
            if (reviewed)
                state = std::move(reviewed->state);
            TRY(check_row_for_edit(state, patch.id, batch_id, "Staged row {} is a duplicate and cannot be edited"));

            auto first_split = reviewed->first_split_category;
            if (first_split && patch.category_id != first_split)
                return std::unexpected(AppError::validation(text::format(
                    "Staged row {} has a split — its category is the first split and can't be changed here",
                    patch.id)));
            if (patch.is_confirmed && state->validation_error)
                return std::unexpected(AppError::validation(
                    text::format("Staged row {} cannot be imported ({})", patch.id, *state->validation_error)));
            if (patch.category_id)
                TRY(checks.check(*patch.category_id, patch.flow_type));
            else if (patch.is_confirmed)
                return std::unexpected(AppError::validation(
                    text::format("Staged row {} cannot be confirmed without a category", patch.id)));
            TRY(writer.update(
                patch.id, StagedRowReview { patch.flow_type, patch.category_id, patch.is_confirmed, patch.is_refund }));
        }
        return {};
    });
}

}

MappingMatcher::MappingMatcher(const std::vector<ImportMapping>& mappings)
{
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    keys.reserve(mappings.size());
    for (const ImportMapping& mapping : mappings) {
        if (!mapping.counterparty_pattern)
            continue;
        keys.emplace_back(
            text::normalize_match_key(*mapping.counterparty_pattern), static_cast<std::uint32_t>(m_categories.size()));
        m_categories.push_back(mapping.category_id);
    }
    // In byte order the keys that share a beginning lie together, so each key adds states only past its common
    // beginning with the key before it; equal keys stay in list order, so the first of them marks their state.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> own_key { NONE };
    std::vector<std::uint32_t> path { 0 };
    std::string_view previous;
    for (const auto& [key, position] : keys) {
        std::size_t common = 0;
        while (common < key.size() && common < previous.size() && key[common] == previous[common])
            ++common;
        path.resize(common + 1);
        for (std::size_t at = common; at < key.size(); ++at) {
            auto state = static_cast<std::uint32_t>(own_key.size());
            own_key.push_back(NONE);
            m_edges.push_back(Edge { path.back(), static_cast<unsigned char>(key[at]), state });
            path.push_back(state);
        }
        own_key[path.back()] = std::min(own_key[path.back()], position);
        previous = key;
    }
    // Each state's edges are made in the order of their bytes, since the keys come in byte order and a state gains
    // an edge only where a key leaves the one before it at a greater byte; so grouping the edges by their state,
    // in the order they were made, sorts them by state and byte.
    std::size_t states = own_key.size();
    m_first_edge.assign(states + 1, 0);
    for (const Edge& edge : m_edges)
        ++m_first_edge[edge.from + 1];
    for (std::size_t state = 0; state < states; ++state)
        m_first_edge[state + 1] += m_first_edge[state];
    std::vector<std::uint32_t> free_slot(m_first_edge.begin(), m_first_edge.end() - 1);
    std::vector<Edge> grouped(m_edges.size());
    for (const Edge& edge : m_edges)
        grouped[free_slot[edge.from]++] = edge;
    m_edges = std::move(grouped);

    // Breadth first, so that a state's fallback, which is shallower, is complete before the state itself.
    m_fallback.assign(states, 0);
    m_first_key = std::move(own_key);
    std::vector<std::uint32_t> queue { 0 };
    for (std::size_t next = 0; next < queue.size(); ++next) {
        std::uint32_t state = queue[next];
        for (std::uint32_t index = m_first_edge[state]; index < m_first_edge[state + 1]; ++index) {
            const Edge& edge = m_edges[index];
            std::uint32_t fallback = 0;
            if (state != 0) {
                std::uint32_t candidate = m_fallback[state];
                while (true) {
                    if (auto found = child(candidate, edge.byte)) {
                        fallback = *found;
                        break;
                    }
                    if (candidate == 0)
                        break;
                    candidate = m_fallback[candidate];
                }
            }
            m_fallback[edge.to] = fallback;
            m_first_key[edge.to] = std::min(m_first_key[edge.to], m_first_key[fallback]);
            queue.push_back(edge.to);
        }
    }
}

std::optional<std::uint32_t> MappingMatcher::child(std::uint32_t state, unsigned char byte) const
{
    auto begin = m_edges.begin() + m_first_edge[state];
    auto end = m_edges.begin() + m_first_edge[state + 1];
    auto found = std::lower_bound(begin, end, byte, [](const Edge& edge, unsigned char b) { return edge.byte < b; });
    if (found == end || found->byte != byte)
        return std::nullopt;
    return found->to;
}

std::uint32_t MappingMatcher::first_match(std::string_view key) const
{
    // An empty key, which the root stands for, occurs in every text.
    std::uint32_t first = m_first_key[0];
    std::uint32_t state = 0;
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        while (true) {
            if (auto found = child(state, byte)) {
                state = *found;
                break;
            }
            if (state == 0)
                break;
            state = m_fallback[state];
        }
        first = std::min(first, m_first_key[state]);
    }
    return first;
}

std::optional<std::int64_t> MappingMatcher::category_for(const std::string& counterparty)
{
    auto known = m_matches.find(counterparty);
    if (known != m_matches.end())
        return known->second;
    auto category = find_category(counterparty);
    m_matches.emplace(counterparty, category);
    return category;
}

std::optional<std::int64_t> MappingMatcher::find_category(std::string_view counterparty) const
{
    std::uint32_t first = first_match(text::normalize_match_key(counterparty));
    if (first == NONE)
        return std::nullopt;
    return m_categories[first];
}

std::string new_batch_id()
{
    uuid_t uuid;
    uuid_generate_random(uuid);
    char text[37];
    uuid_unparse_lower(uuid, text);
    return std::string(text, 36);
}

Result<ImportParseResult> parse_and_stage(db::Connection& connection, std::int64_t person_id, std::string_view content,
    std::optional<std::int64_t> account_id)
{
    // A stray control character inside a description becomes a space before any line is split, so that none
    // reaches a staged row; the lines it was in are named in the answer.
    auto cleaned = TRY(bank_file::clean_bank_text(content));
    if (cleaned.text)
        content = *cleaned.text;
    if (account_id) {
        auto links = TRY(account_repo::list_account_links(connection, *account_id));
        if (std::none_of(
                links.begin(), links.end(), [&](const PersonAccount& link) { return link.person_id == person_id; }))
            return std::unexpected(AppError::validation(
                "The selected account is not linked to your profile. Go to Finances → Accounts and link it first."));
    }
    std::string batch_id = new_batch_id();
    auto mappings = TRY(import_repo::list_mappings(connection, person_id));
    std::vector<std::string_view> lines = split_lines(content);
    // A file that no layout knows would be read with another bank's columns: dates missing, a reference number
    // taken for the amount. It is refused before anything is staged.
    auto detected = detect_layout(lines.front());
    if (!detected)
        return std::unexpected(coded_validation_error(
            UNKNOWN_BANK_FILE, "Tarnovelle does not recognise this file as a download of ING, Rabobank or ABN AMRO"));
    const FileLayout& layout = *detected;
    std::span<const std::string_view> rows(lines);
    std::int64_t first_line = 1;
    if (!layout.first_line_is_row()) {
        rows = rows.subspan(1);
        first_line = 2;
    }
    auto outcome = TRY(stage_rows(connection, batch_id, person_id, rows, first_line, layout, mappings, account_id));
    return ImportParseResult {
        .batch_id = std::move(batch_id),
        .detected_bank = std::string(bank_kind_name(layout.kind())),
        .unreadable_line_count = static_cast<std::uint32_t>(outcome.unreadable_lines.size()),
        .unreadable_lines = std::move(outcome.unreadable_lines),
        .cleaned_lines = std::move(cleaned.cleaned_lines),
        .file_accounts = std::move(outcome.file_accounts),
    };
}

Result<StagingOutcome> stage_rows(db::Connection& connection, std::string_view batch_id, std::int64_t person_id,
    std::span<const std::string_view> lines, std::int64_t first_line, const FileLayout& layout,
    const std::vector<ImportMapping>& mappings, std::optional<std::int64_t> account_id)
{
    const MappingMatcher matcher(mappings);
    const staging_threads::ReadRange<ReadPart> read = [&](std::span<const std::string_view> part, std::int64_t first) {
        return read_line_range(part, first, layout, matcher);
    };
    auto reading = staging_threads::read_aside(lines, first_line, read);
    // A bank writes its rows in date order, so the dates of the rows at the two ends are most likely those of the
    // whole file: the payments already booked by hand are looked up over them while the lines are read.
    std::optional<DateRange> likely_dates = outer_row_dates(lines, layout);

    // Waited for when the call ends, after the commit.
    std::future<void> letting_go;
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<StagingOutcome> {
        auto& tx = scope.connection();
        TRY(import_repo::insert_batch(tx, batch_id, person_id));
        auto writer = TRY(import_repo::StagingWriter::prepare(tx, std::string(batch_id)));
        CategoryChecks checks(tx, person_id);
        // With the account, a payment typed on it by any profile that has it counts; without it, a payment booked on
        // any of the profile's accounts.
        auto booked_over = [&](const std::optional<DateRange>& dates) -> Result<ledger_service::BookedPayments> {
            if (!dates)
                return ledger_service::BookedPayments {};
            if (account_id)
                return ledger_service::BookedPayments::load_account(tx, *account_id, dates->first, dates->last);
            return ledger_service::BookedPayments::load(tx, person_id, std::nullopt, dates->first, dates->last);
        };
        auto booked = TRY(booked_over(likely_dates));
        bool booked_read = likely_dates.has_value();

        // Each part is looked up and written as soon as it is read, while the later ones are still being read: its
        // lines' import hashes, the typed payments of the days its rows reach beyond those read so far (a file out of
        // date order needs those days; one in date order reaches none), then its rows in file order. A row's days are
        // read by the time it is matched, so each booked payment is taken by the same line as when the whole file is
        // looked up first.
        StagingOutcome outcome;
        std::vector<ReadPart> parts;
        parts.reserve(reading.parts.size());
        std::optional<DateRange> reached = likely_dates;
        std::uint32_t count = 0;
        AccountRows own_accounts;
        for (auto& reading_part : reading.parts) {
            ReadPart& part = parts.emplace_back(reading_part.get());
            outcome.unreadable_lines.insert(
                outcome.unreadable_lines.end(), part.unreadable_lines.begin(), part.unreadable_lines.end());
            for (const auto& [number, rows] : part.own_accounts)
                own_accounts[number] += rows;
            std::vector<std::optional<std::string_view>> hashes;
            hashes.reserve(part.lines.size());
            for (const ParsedLine& line : part.lines)
                hashes.push_back(line.staged.computed_hash);
            // A failed lookup, whatever the cause, only means that no duplicate is known.
            auto hash_duplicates = import_repo::duplicate_transaction_ids(tx, hashes, person_id, account_id)
                                       .value_or(std::vector<std::optional<std::int64_t>>(hashes.size()));
            if (part.dates) {
                widen(reached, part.dates->first);
                widen(reached, part.dates->last);
                if (booked_read)
                    TRY(booked.reach(tx, reached->first, reached->last));
                else
                    booked = TRY(booked_over(reached));
                booked_read = true;
            }
            for (std::size_t at = 0; at < part.lines.size(); ++at) {
                ParsedLine& line = part.lines[at];
                NewStagingRow& row = line.staged;
                auto suggestion = TRY(suggest(checks, line.mapped_category, line.is_inflow ? "inflow" : "outflow"));
                std::optional<std::int64_t> duplicate_of = hash_duplicates[at];
                if (!duplicate_of && row.parsed_date && row.parsed_amount && *row.parsed_amount != 0)
                    duplicate_of = booked.take(
                        magnitude(*row.parsed_amount), suggestion.flow_type, *row.parsed_date, row.raw_counterparty);
                row.suggested_flow_type = std::move(suggestion.flow_type);
                row.suggested_category_id = suggestion.category_id;
                row.duplicate_of_id = duplicate_of;
                row.is_confirmed = suggestion.fits && !duplicate_of && !row.validation_error;
                row.is_refund = suggestion.is_refund;
                TRY(writer.add(row));
                ++count;
            }
        }
        if (count == 0)
            return std::unexpected(AppError::validation("No valid rows found in CSV file"));
        TRY(writer.flush());
        // Tens of thousands of texts are let go of on another thread while the transaction commits.
        letting_go = staging_threads::let_go_aside(std::make_pair(std::move(parts), std::move(booked)));
        outcome.staged = count;
        for (const auto& [number, rows] : own_accounts)
            outcome.file_accounts.push_back(FileAccount { number, rows });
        return outcome;
    });
}

Result<void> patch_staged_rows(
    db::Connection& connection, std::string_view batch_id, std::span<const StagedRowPatch> patches)
{
    auto owner = TRY(require_owner(connection, batch_id));
    std::set<std::int64_t> seen;
    for (const StagedRowPatch& patch : patches) {
        if (!seen.insert(patch.id).second)
            return std::unexpected(
                AppError::validation(text::format("Duplicate row id {} in one patch list", patch.id)));
    }
    return write_row_patches(connection, patches, batch_id, owner);
}

Result<std::vector<StagingSplit>> set_staged_splits(
    db::Connection& connection, std::string_view batch_id, std::int64_t row_id, std::span<const SplitInput> splits)
{
    auto owner = TRY(require_owner(connection, batch_id));
    auto state = TRY(import_repo::staged_row_state(connection, row_id));
    TRY(check_row_for_edit(state, row_id, batch_id, "Staged row {} is a duplicate and cannot be split"));
    TRY(db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& tx = scope.connection();
        if (splits.empty())
            return import_split_repo::delete_splits(tx, row_id);
        if (!state->suggested_flow_type)
            return std::unexpected(AppError::validation(text::format("Staged row {} has no flow type", row_id)));
        if (!state->parsed_amount)
            return std::unexpected(AppError::validation(text::format("Staged row {} has no amount", row_id)));
        TRY(transaction_service::validate_splits(
            tx, owner, *state->suggested_flow_type, magnitude(*state->parsed_amount), splits));
        TRY(write_splits(tx, row_id, splits));
        return import_repo::set_suggested_category(tx, row_id, splits.front().category_id);
    }));
    return import_split_repo::splits_of_row(connection, row_id);
}

Result<StagedRowsWithSplits> set_staged_row_and_splits(db::Connection& connection, std::string_view batch_id,
    const StagedRowPatch& patch, std::span<const SplitInput> splits)
{
    auto owner = TRY(require_owner(connection, batch_id));
    if (!category_service::is_valid_flow_type(patch.flow_type))
        return std::unexpected(
            AppError::validation(text::format("Staged row {}: invalid flow type '{}'", patch.id, patch.flow_type)));
    if (patch.is_refund && patch.flow_type != "outflow")
        return std::unexpected(
            AppError::validation(text::format("Staged row {}: refund is only valid for outflow", patch.id)));
    auto state = TRY(import_repo::staged_row_state(connection, patch.id));
    TRY(check_row_for_edit(state, patch.id, batch_id, "Staged row {} is a duplicate and cannot be edited"));
    if (!splits.empty() && patch.category_id != splits.front().category_id)
        return std::unexpected(
            AppError::validation(text::format("Staged row {}: parent category must be the first split", patch.id)));

    TRY(db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& tx = scope.connection();
        if (splits.empty()) {
            TRY(import_split_repo::delete_splits(tx, patch.id));
        } else {
            if (!state->parsed_amount)
                return std::unexpected(AppError::validation(text::format("Staged row {} has no amount", patch.id)));
            TRY(transaction_service::validate_splits(
                tx, owner, patch.flow_type, magnitude(*state->parsed_amount), splits));
            TRY(write_splits(tx, patch.id, splits));
        }
        if (patch.is_confirmed && state->validation_error)
            return std::unexpected(AppError::validation(
                text::format("Staged row {} cannot be imported ({})", patch.id, *state->validation_error)));
        if (patch.category_id)
            TRY(category_service::validate_category_for_flow(tx, owner, *patch.category_id, patch.flow_type));
        else if (patch.is_confirmed)
            return std::unexpected(
                AppError::validation(text::format("Staged row {} cannot be confirmed without a category", patch.id)));
        return import_repo::update_review(
            tx, patch.id, StagedRowReview { patch.flow_type, patch.category_id, patch.is_confirmed, patch.is_refund });
    }));
    auto rows = TRY(import_repo::staged_rows(connection, batch_id));
    auto drafts = TRY(import_split_repo::splits_of_row(connection, patch.id));
    return StagedRowsWithSplits { std::move(rows), std::move(drafts) };
}

std::optional<std::int32_t> row_year(const std::optional<std::string>& parsed_date)
{
    if (!parsed_date || parsed_date->size() < 4)
        return std::nullopt;
    std::string_view prefix = std::string_view(*parsed_date).substr(0, 4);
    bool signed_form = prefix[0] == '+' || prefix[0] == '-';
    std::string_view digits = signed_form ? prefix.substr(1) : prefix;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int32_t year = 0;
    for (char c : digits)
        year = year * 10 + (c - '0');
    return prefix[0] == '-' ? -year : year;
}

std::uint64_t count_rows_before_year(std::span<const CommitRow> rows, std::optional<std::int32_t> start_year)
{
    if (!start_year)
        return 0;
    return static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(), [&](const CommitRow& row) {
        auto year = row_year(row.parsed_date);
        return !row.matched_transaction_id && year && *year < *start_year;
    }));
}

Result<std::optional<StartYearCheck>> check_import_start_year(
    db::Connection& connection, std::string_view batch_id, const std::optional<std::string>& own_account)
{
    auto owner = TRY(require_owner(connection, batch_id));
    auto start_year = TRY(person_repo::get_planning_start_year(connection, owner));
    if (!start_year)
        return std::nullopt;
    auto rows = TRY(import_repo::staged_rows(connection, batch_id));
    std::optional<StartYearCheck> check;
    for (const StagingRow& row : rows) {
        if (!row.is_confirmed || row.is_imported_duplicate())
            continue;
        if (own_account && row.own_account && *row.own_account != *own_account)
            continue;
        auto year = row_year(row.parsed_date);
        if (!year || *year >= *start_year)
            continue;
        if (!check)
            check = StartYearCheck { 0, *year, *start_year };
        ++check->count;
        check->earliest_year = std::min(check->earliest_year, *year);
    }
    return check;
}

Result<void> discard_batch(db::Connection& connection, std::string_view batch_id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& tx = scope.connection();
        auto status = TRY(import_repo::batch_status(tx, batch_id));
        if (!status)
            return {};
        if (*status != "staging")
            return std::unexpected(AppError::conflict(
                text::format("Import batch {} is already committed and cannot be discarded", batch_id)));
        return import_repo::delete_staging_batch(tx, batch_id);
    });
}

}
