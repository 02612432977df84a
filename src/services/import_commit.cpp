#include "services/import_commit.hpp"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "db/format.hpp"
#include "db/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/commitment_payment_repo.hpp"
#include "repositories/import_split_repo.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/transaction_repo.hpp"
#include "repositories/transaction_split_repo.hpp"
#include "services/bank_statement.hpp"
#include "services/category_service.hpp"
#include "services/import_service.hpp"
#include "services/transaction_rules.hpp"
#include "services/transaction_service.hpp"

namespace import_service {

namespace {

AppError row_error(std::string_view pattern, std::int64_t row_id)
{
    return AppError::validation(text::format(pattern, row_id));
}

// Runs a step whose failure the commit may ignore inside its own savepoint, so that a failed step undoes only
// itself. Some failures (disk full, I/O errors, lack of memory) end the whole transaction by themselves; later
// statements would then each commit on their own, so the commit fails instead.
template <class Step> Result<void> best_effort(db::Connection& connection, Step&& step)
{
    TRY(connection.execute_batch("SAVEPOINT import_best_effort"));
    Result<void> outcome = step();
    if (!connection.in_transaction())
        return std::unexpected(
            outcome ? AppError::database("The import transaction ended unexpectedly") : outcome.error());
    if (outcome)
        return connection.execute_batch("RELEASE import_best_effort");
    (void)connection.execute_batch("ROLLBACK TO import_best_effort");
    (void)connection.execute_batch("RELEASE import_best_effort");
    if (!connection.in_transaction())
        return std::unexpected(outcome.error());
    return {};
}

// Links the new transaction to the one commitment it matches; no match or several: no link.
Result<void> auto_link(db::Connection& connection, const NewTransaction& row, std::int64_t transaction_id)
{
    return best_effort(connection, [&]() -> Result<void> {
        auto matches = TRY(commitment_payment_repo::find_auto_link_matches(connection, row.person_id, transaction_id,
            row.date, row.flow_type, row.category_id, row.amount, row.counterparty, row.account_id, row.import_hash,
            row.is_refund));
        if (matches.size() != 1)
            return {};
        return import_repo::link_commitment_payment(connection, matches.front().commitment_id, transaction_id);
    });
}

// The owner's mapping for the counterparty now points at the category the row was committed under.
Result<void> learn(db::Connection& connection, std::int64_t owner, const std::optional<std::string>& counterparty,
    std::int64_t category_id)
{
    if (!counterparty)
        return {};
    std::string pattern = db::trim_white_space(*counterparty);
    if (pattern.empty())
        return {};
    return best_effort(connection, [&]() -> Result<void> {
        if (auto found = import_repo::query_mapping_id(connection, owner, pattern))
            return import_repo::update_mapping_category(connection, *found, category_id);
        return import_repo::insert_mapping(connection, owner, pattern, category_id);
    });
}

Result<std::int64_t> insert_with_metadata(
    db::Connection& connection, const NewTransaction& row, const StagingRow& staged)
{
    auto id = TRY(transaction_repo::insert_transaction(connection, row));
    if (staged.counter_account || staged.mutation_type || staged.memo)
        TRY(import_repo::set_transaction_metadata(
            connection, id, staged.counter_account, staged.mutation_type, staged.memo));
    return id;
}

// The category a linked profile files the row under: its first matching mapping when that fits, else its first
// live category of the flow type.
Result<std::int64_t> fan_out_category(
    db::Connection& connection, FanOutProfile& profile, const StagingRow& row, std::string_view flow_type)
{
    if (row.raw_counterparty) {
        if (auto mapped = profile.mappings.category_for(*row.raw_counterparty)) {
            auto fits = category_service::validate_category_for_flow(connection, profile.person_id, *mapped, flow_type);
            if (fits)
                return *mapped;
            if (fits.error().kind() != AppError::Kind::Validation)
                return std::unexpected(fits.error());
        }
    }
    auto fallback = import_repo::query_fanout_category(connection, profile.person_id, flow_type);
    if (!fallback && fallback.error().is_no_rows())
        return std::unexpected(AppError::validation(text::format(
            "Linked profile {} has no active {} category for this shared-account import; add one and re-import",
            profile.person_id, flow_type)));
    return fallback;
}

struct Counts {
    std::uint32_t owner = 0;
    std::vector<std::int64_t> others;
};

Result<void> commit_row(db::Connection& connection, std::vector<FanOutProfile>& others, const StagingRow& row,
    bool skip_before_start, std::optional<std::int32_t> start_year, std::int64_t owner, std::int64_t account_id,
    std::string_view batch_id, Counts& counts)
{
    if (!row.parsed_date)
        return std::unexpected(row_error("Row {} has no parsed date", row.id));
    // A date the calendar does not have would be booked into no month that any view or total shows.
    if (!is_calendar_date(*row.parsed_date))
        return std::unexpected(row_error("Row {} has an invalid date", row.id));
    if (skip_before_start && start_year) {
        auto year = row_year(row.parsed_date);
        if (year && *year < *start_year)
            return {};
    }
    // The owner's duplicate test of staging only knows the ledger of that moment; a batch staged twice and
    // committed twice would book every amount twice.
    if (row.computed_hash && TRY(import_repo::has_hash_outside_batch(connection, owner, *row.computed_hash, batch_id)))
        return {};
    if (!row.parsed_amount)
        return std::unexpected(row_error("Row {} has no parsed amount", row.id));
    if (!row.suggested_flow_type)
        return std::unexpected(row_error("Row {} has no flow type", row.id));
    const std::string& flow_type = *row.suggested_flow_type;
    auto drafts = TRY(import_split_repo::splits_of_row(connection, row.id));
    std::int64_t category_id = 0;
    if (!drafts.empty())
        category_id = drafts.front().category_id;
    else if (row.suggested_category_id)
        category_id = *row.suggested_category_id;
    else
        return std::unexpected(row_error("Row {} has no category assigned", row.id));
    auto effective_date = TRY(transaction_service::compute_effective_date(connection, *row.parsed_date, flow_type));
    if (row.is_refund && flow_type != "outflow")
        return std::unexpected(AppError::validation(
            text::format("Row {}: is_refund=true is only valid for outflow rows (got '{}')", row.id, flow_type)));
    TRY(category_service::validate_category_for_flow(connection, owner, category_id, flow_type));
    std::int64_t amount = *row.parsed_amount < 0 ? -*row.parsed_amount : *row.parsed_amount;

    NewTransaction transaction {
        .person_id = owner,
        .account_id = account_id,
        .destination_account_id = std::nullopt,
        .date = *row.parsed_date,
        .effective_date = effective_date,
        .flow_type = flow_type,
        .category_id = category_id,
        .amount = amount,
        .description = row.raw_description,
        .recurring_id = std::nullopt,
        .generated_for_period = std::nullopt,
        .import_hash = row.computed_hash,
        .import_batch_id = std::string(batch_id),
        .counterparty = row.raw_counterparty,
        .is_refund = row.is_refund,
    };
    auto id = TRY(insert_with_metadata(connection, transaction, row));
    if (!drafts.empty()) {
        std::vector<SplitInput> parts;
        parts.reserve(drafts.size());
        for (const StagingSplit& draft : drafts)
            parts.push_back(SplitInput { draft.category_id, draft.amount, draft.note });
        TRY(transaction_service::validate_splits(connection, owner, flow_type, amount, parts));
        for (const SplitInput& part : parts)
            TRY(transaction_split_repo::insert_split(connection, id, part.category_id, part.amount, part.note));
    }
    TRY(auto_link(connection, transaction, id));
    TRY(learn(connection, owner, row.raw_counterparty, category_id));

    for (std::size_t index = 0; index < others.size(); ++index) {
        FanOutProfile& profile = others[index];
        if (row.computed_hash
            && TRY(import_repo::has_hash_outside_batch(connection, profile.person_id, *row.computed_hash, batch_id)))
            continue;
        auto shared_category = TRY(fan_out_category(connection, profile, row, flow_type));
        TRY(category_service::validate_category_for_flow(connection, profile.person_id, shared_category, flow_type));
        NewTransaction copy = transaction;
        copy.person_id = profile.person_id;
        copy.category_id = shared_category;
        copy.effective_date = TRY(transaction_service::compute_effective_date(connection, *row.parsed_date, flow_type));
        auto copy_id = TRY(insert_with_metadata(connection, copy, row));
        TRY(auto_link(connection, copy, copy_id));
        ++counts.others[index];
    }
    ++counts.owner;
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
        char fraction[16];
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

Result<std::uint32_t> commit_rows_tx(db::Connection& connection, std::vector<FanOutProfile>& others,
    const std::vector<StagingRow>& rows, bool skip_before_start, std::optional<std::int32_t> start_year,
    std::int64_t owner, std::int64_t account_id, std::string_view batch_id)
{
    return db::with_transaction(connection, [&](db::Connection& tx) -> Result<std::uint32_t> {
        Counts counts;
        counts.others.assign(others.size(), 0);
        for (const StagingRow& row : rows)
            TRY(commit_row(tx, others, row, skip_before_start, start_year, owner, account_id, batch_id, counts));

        std::string committed_at = utc_now_rfc3339();
        TRY(import_repo::delete_staged_rows(tx, batch_id));
        auto changed = TRY(import_repo::mark_committed(tx, batch_id, owner, committed_at, account_id));
        if (changed != 1)
            return std::unexpected(AppError::conflict(text::format(
                "Import batch {} could not be finalized: expected exactly one staging row owned by person {}, found {}",
                batch_id, owner, changed)));
        if (counts.owner > 0)
            TRY(import_repo::insert_participant(tx, batch_id, owner, counts.owner));
        nlohmann::json linked = nlohmann::json::array();
        for (std::size_t index = 0; index < others.size(); ++index) {
            linked.push_back(others[index].person_id);
            if (counts.others[index] > 0)
                TRY(import_repo::insert_participant(tx, batch_id, others[index].person_id, counts.others[index]));
        }
        nlohmann::json audit = { { "account_id", account_id }, { "batch_id", batch_id }, { "linked_profiles", linked },
            { "person_id", owner }, { "transactions_imported", counts.owner } };
        TRY(audit_repo::log(tx, "imports", 0, "commit", std::nullopt, audit.dump(), owner));
        return counts.owner;
    });
}

Result<std::uint32_t> commit_import(
    db::Connection& connection, std::string_view batch_id, std::int64_t account_id, bool skip_before_start)
{
    auto owner = TRY(import_repo::get_staging_batch_owner(connection, batch_id));
    if (!owner)
        return std::unexpected(AppError::validation(text::format("Unknown import batch {}", batch_id)));
    auto staged = TRY(import_repo::staged_rows(connection, batch_id));
    std::vector<StagingRow> rows;
    for (StagingRow& row : staged) {
        if (row.is_confirmed && !row.duplicate_of_id)
            rows.push_back(std::move(row));
    }
    if (rows.empty())
        return std::unexpected(AppError::validation("No confirmed rows to import"));
    auto links = TRY(account_repo::list_account_links(connection, account_id));
    bool linked
        = std::any_of(links.begin(), links.end(), [&](const PersonAccount& link) { return link.person_id == *owner; });
    if (!linked)
        return std::unexpected(AppError::validation(
            "The selected account is not linked to your profile. Go to Finances → Accounts and link it first."));
    auto start_year = TRY(person_repo::get_planning_start_year(connection, *owner));
    auto before = count_rows_before_year(rows, start_year);
    if (before > 0 && !skip_before_start)
        return std::unexpected(AppError::before_start_year(
            text::format("{} import row(s) are dated before the planning start year {}", before, *start_year)));

    std::vector<FanOutProfile> others;
    for (const PersonAccount& link : TRY(account_repo::list_account_links(connection, account_id))) {
        if (link.person_id == *owner)
            continue;
        others.push_back(FanOutProfile {
            link.person_id, MappingMatcher(TRY(import_repo::list_mappings(connection, link.person_id))) });
    }
    return commit_rows_tx(connection, others, rows, skip_before_start, start_year, *owner, account_id, batch_id);
}

}
