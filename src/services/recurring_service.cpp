/*
 * Checks and stores recurring items, and turns their due occurrences into transactions. Create and
 * update validate first and then hand over to their unchecked halves, which write the row and its
 * audit entry in one transaction. The catch-up has two steps: a preview lists what each item still
 * owes up to a date, and a later run recomputes that preview and inserts only confirmed
 * occurrences that still match it. Whether a period counts as done is asked of the repository by
 * item and period, and that test keeps repeated runs from generating an occurrence again.
 */
#include "services/recurring_service.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/local_clock.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"
#include "repositories/transaction_repo.hpp"
#include "services/category_service.hpp"
#include "services/recurring_schedule.hpp"
#include "services/transaction_rules.hpp"

namespace recurring_service {

namespace {

using recurring_schedule::Date;
using recurring_schedule::date_text;
using recurring_schedule::OccurrenceWalk;
using recurring_schedule::period_text;
using recurring_schedule::Schedule;

constexpr std::array<std::string_view, 4> FLOW_TYPES = { "inflow", "outflow", "savings_transfer", "debt_payment" };
// Compared as exact text, so "Monthly" is refused. These are the cycles
// recurring_schedule::cycle_matches knows; a cycle added only here would pass validation and never
// fall due.
constexpr std::array<std::string_view, 3> BILLING_CYCLES = { "monthly", "quarterly", "yearly" };

// The next-due walk looks a hundred years ahead at most.
constexpr std::int64_t NEXT_DUE_MONTH_LIMIT = 1200;

template <std::size_t N> bool is_one_of(const std::array<std::string_view, N>& allowed, std::string_view value)
{
    return std::ranges::find(allowed, value) != allowed.end();
}

AppError not_found(std::int64_t id)
{
    return AppError::not_found(text::format("Recurring item {} not found", id));
}

// The schedule holds the billing cycle as a view, so the item must outlive the schedule and any
// walk built from it.
Schedule schedule_of(const RecurringItem& item, Date start, std::optional<Date> end)
{
    return Schedule {
        .start = start, .end = end, .billing_cycle = item.billing_cycle, .billing_day = item.billing_day
    };
}

// The stored dates of an item, or the reason why they cannot be read.
struct ItemDates {
    Date start;
    std::optional<Date> end;
};

// The start date is read first, so an item with two unreadable dates reports InvalidStartDate. A
// missing end date is not an error and leaves the schedule open.
std::expected<ItemDates, CatchupBlockedReason> read_item_dates(const RecurringItem& item)
{
    auto start = dates::parse_iso_date(item.start_date);
    if (!start)
        return std::unexpected(CatchupBlockedReason::InvalidStartDate);
    if (!item.end_date)
        return ItemDates { .start = *start, .end = std::nullopt };
    auto end = dates::parse_iso_date(*item.end_date);
    if (!end)
        return std::unexpected(CatchupBlockedReason::InvalidEndDate);
    return ItemDates { .start = *start, .end = *end };
}

// Why the item cannot generate, or none when it can. Only database failures are errors: a category the rules
// refuse is a reason, not a failure.
Result<std::optional<CatchupBlockedReason>> blocked_reason(
    db::Connection& connection, std::int64_t person_id, const RecurringItem& item)
{
    // The checks run in a fixed order and the first hit is the reason reported: an item with
    // neither an account nor a readable start date shows as NoAccount. The later account check
    // relies on this one when it dereferences the account id.
    if (!item.account_id)
        return CatchupBlockedReason::NoAccount;
    auto category = category_service::validate_category_for_flow(
        connection, person_id, item.category_id, std::string_view(item.flow_type));
    if (!category) {
        // Only a validation error means that the rules refused the category. Any other error is
        // passed on, so that a failed query is not shown to the user as a bad category.
        if (category.error().is_validation())
            return CatchupBlockedReason::InvalidCategory;
        return std::unexpected(category.error());
    }
    if (!TRY(account_repo::is_active_account_linked(connection, person_id, *item.account_id)))
        return CatchupBlockedReason::AccountUnusable;
    auto dates = read_item_dates(item);
    if (!dates)
        return dates.error();
    return std::nullopt;
}

// Compares what the user approved with the fresh plan. The item id and the period are left out
// because the caller has already used them as the key to find the ready occurrence.
bool same_occurrence(const ConfirmedItem& confirmed, const CatchupReadyItem& ready)
{
    return confirmed.name == ready.name && confirmed.amount == ready.amount
        && confirmed.category_id == ready.category_id && confirmed.account_id == ready.account_id
        && confirmed.flow_type == ready.flow_type && confirmed.date == ready.date
        && confirmed.effective_date == ready.effective_date;
}

AppError plan_changed(const ConfirmedItem& confirmed)
{
    return AppError::conflict(text::format("The plan changed since you confirmed it: recurring item {} / period {} no "
                                           "longer matches what you approved. Refresh and review the updated plan.",
        confirmed.recurring_id, confirmed.period));
}

// The item id and the period go into the origin, which ties the transaction to the occurrence it
// was made for. The item's name becomes the description.
NewTransaction generated_transaction(std::int64_t person_id, const CatchupReadyItem& occurrence)
{
    return NewTransaction {
        TransactionOrigin {
            .person_id = person_id,
            .effective_date = occurrence.effective_date,
            .recurring_id = occurrence.recurring_id,
            .generated_for_period = occurrence.period,
        },
        TransactionEntry {
            .account_id = occurrence.account_id,
            .date = occurrence.date,
            .flow_type = occurrence.flow_type,
            .category_id = occurrence.category_id,
            .amount = occurrence.amount,
            .description = occurrence.name,
        },
    };
}

std::uint32_t count_of(const std::vector<CatchupBlockedItem>& blocked)
{
    return static_cast<std::uint32_t>(blocked.size());
}

}

Result<void> validate_input(db::Connection& connection, std::int64_t person_id, const RecurringEntry& entry)
{
    // Tests the trimmed form, because that is what create and update store: a name of blanks only
    // would otherwise end up empty.
    if (text::trim_white_space(entry.name).empty())
        return std::unexpected(AppError::validation("Name cannot be empty"));
    if (!is_one_of(FLOW_TYPES, entry.flow_type))
        return std::unexpected(AppError::validation(text::format("Invalid flow type: {}", entry.flow_type)));
    if (!is_one_of(BILLING_CYCLES, entry.billing_cycle))
        return std::unexpected(AppError::validation(text::format("Invalid billing cycle: {}", entry.billing_cycle)));
    if (entry.amount < 1)
        return std::unexpected(AppError::validation("Amount must be positive"));
    TRY(money::check_amount(entry.amount));
    if (entry.billing_day < 1 || entry.billing_day > 31)
        return std::unexpected(
            AppError::validation(text::format("Billing day must be between 1 and 31, got {}", entry.billing_day)));
    auto start = dates::parse_iso_date(entry.start_date);
    if (!start)
        return std::unexpected(AppError::validation(
            text::format("start_date '{}' is not a valid date (expected YYYY-MM-DD)", entry.start_date)));
    if (entry.end_date) {
        auto end = TRY(parse_end_date(*entry.end_date));
        // An end date equal to the start date is accepted, which allows an item with a single day.
        if (end < *start)
            return std::unexpected(AppError::validation("end_date cannot be before start_date"));
    }
    // Only success matters here; the value is dropped. The category is checked against the flow
    // type as well as the profile, so changing the flow type alone can make a stored category
    // invalid.
    TRY(category_service::validate_category_for_flow(
        connection, person_id, entry.category_id, std::string_view(entry.flow_type)));
    if (entry.account_id && !TRY(account_repo::is_active_account_linked(connection, person_id, *entry.account_id)))
        return std::unexpected(
            AppError::validation("The selected account is not linked to your profile, or is archived"));
    return {};
}

Result<std::chrono::year_month_day> parse_end_date(std::string_view end_date)
{
    auto parsed = dates::parse_iso_date(end_date);
    if (!parsed)
        return std::unexpected(
            AppError::validation(text::format("end_date '{}' is not a valid date (expected YYYY-MM-DD)", end_date)));
    return *parsed;
}

Result<RecurringItem> create(db::Connection& connection, NewRecurring item)
{
    // Validation must come before the write, since create_unchecked repeats none of these rules.
    TRY(validate_input(connection, item.person_id, item));
    item.name = text::trim_white_space(item.name);
    return create_unchecked(connection, item);
}

Result<RecurringItem> create_unchecked(db::Connection& connection, const NewRecurring& item)
{
    using Described = record::Description<NewRecurring>;
    using Entry = record::Description<RecurringEntry>;
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<RecurringItem> {
        auto& c = scope.connection();
        auto id = TRY(recurring_repo::insert(c, item));
        // A creation also records the profile and the billing day.
        TRY(audit_repo::log_creation(
            c, "recurring_items", id, item, std::tuple_cat(Entry::audited, Entry::day, Described::owner)));
        // Reads the row back inside the same transaction, so the answer holds what the database
        // stored and not just what was passed in.
        return found_or(recurring_repo::get(c, id), AppError::not_found("Recurring item not found after insert"));
    });
}

Result<RecurringItem> update(db::Connection& connection, RecurringChange change)
{
    auto stored = TRY(recurring_repo::get(connection, change.id));
    if (!stored)
        return std::unexpected(not_found(change.id));
    // Completes the change from the stored row before validation, so that the rules judge the
    // whole entry that will be written, including combinations of new and old values.
    record::keep_unsent(change, *stored);
    TRY(validate_input(connection, stored->person_id, change));
    // Refuses only the step from paused to active. An item that is already active without an
    // account can still be edited, and a paused one can be changed as long as it stays paused.
    if (change.is_active && !change.account_id && !stored->is_active)
        return std::unexpected(AppError::validation(
            "Choose an account before resuming this item \u2014 it cannot generate transactions without one"));
    change.name = text::trim_white_space(change.name);
    return update_unchecked(connection, change);
}

Result<RecurringItem> update_unchecked(db::Connection& connection, const RecurringChange& change)
{
    using Described = record::Description<RecurringChange>;
    using Entry = record::Description<RecurringEntry>;
    const std::int64_t id = change.id;
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<RecurringItem> {
        auto& c = scope.connection();
        // The caller's lookup happened before this transaction began, so the write itself reports
        // whether the row was still there. Returning here leaves no audit row for a change that
        // was not made.
        if (!TRY(recurring_repo::update(c, change)))
            return std::unexpected(not_found(id));
        // Whether the item ends up paused decides the action, also when it was paused already.
        auto action = change.is_active ? AuditAction::Update : AuditAction::Deactivate;
        TRY(audit_repo::log(c,
            AuditEntry { .table = "recurring_items",
                .record_id = id,
                .action = action,
                .new_values = audit_repo::values_of(change, std::tuple_cat(Entry::audited, Described::state)) }));
        return found_or(recurring_repo::get(c, id),
            AppError::not_found(text::format("Recurring item {} not found after update", id)));
    });
}

Result<void> delete_item(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        auto changed = TRY(recurring_repo::soft_delete(c, id));
        // No row changed means there was no live item with this id, so a second deletion answers
        // not found and logs nothing.
        if (changed == 0)
            return std::unexpected(not_found(id));
        return audit_repo::log(
            c, AuditEntry { .table = "recurring_items", .record_id = id, .action = AuditAction::Delete });
    });
}

// Walks each item from its start month and keeps the first open period, so an item adds at most
// one entry. Items that have no open period within the walk are left out.
Result<std::vector<NextDue>> next_due(db::Connection& connection, std::int64_t person_id)
{
    std::vector<NextDue> entries;
    auto today = local_clock::today();
    for (const auto& item : TRY(recurring_repo::list_for_person(connection, person_id))) {
        if (!item.account_id)
            continue;
        auto dates = read_item_dates(item);
        if (!dates)
            continue;
        // An open period in the past is due only when the catch-up will make it. The payments of any other item
        // are typed or imported, which never marks a period made, so its next time is the first one from today.
        bool catches_up = item.is_active && item.auto_create && !TRY(blocked_reason(connection, person_id, item));
        // The limit counts from the item's start month, not from today: an item that started in
        // January 2020 is searched up to December 2119.
        OccurrenceWalk walk(schedule_of(item, dates->start, dates->end), std::nullopt, NEXT_DUE_MONTH_LIMIT);
        while (auto occurrence = walk.next()) {
            // Tested before the database is asked, which saves one query for each past month of an
            // old item. An occurrence dated today is kept.
            if (!catches_up && *occurrence < today)
                continue;
            auto period = period_text(*occurrence);
            if (TRY(recurring_repo::period_generated(connection, item.id, period)))
                continue;
            entries.push_back(
                NextDue { .recurring_id = item.id, .period = std::move(period), .date = date_text(*occurrence) });
            break;
        }
    }
    return entries;
}

// Sorts each active, auto-creating item into one of two outcomes: blocked with a reason, or walked
// for its open periods. It only reads, so it serves both the page's preview and the recheck inside
// a run.
Result<CatchupPreview> catchup_preview(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day as_of)
{
    CatchupPreview preview;
    for (const auto& item : TRY(recurring_repo::list_for_person(connection, person_id))) {
        if (!item.is_active || !item.auto_create)
            continue;
        // A blocked item contributes no ready occurrences, and it is listed even if nothing of it
        // would be due yet.
        if (auto reason = TRY(blocked_reason(connection, person_id, item))) {
            preview.blocked.push_back(
                CatchupBlockedItem { .recurring_id = item.id, .name = item.name, .reason = *reason });
            continue;
        }
        // Dereferenced below without a check: blocked_reason has already read these same dates and
        // would have reported them if they did not parse.
        auto dates = read_item_dates(item);
        // The walk has no month limit of its own: the date of the run ends it.
        OccurrenceWalk walk(schedule_of(item, dates->start, dates->end), as_of, std::nullopt);
        while (auto occurrence = walk.next()) {
            auto period = period_text(*occurrence);
            // Skips the period but goes on walking, so a gap between generated months is filled:
            // with January and March made, February is still offered.
            if (TRY(recurring_repo::period_generated(connection, item.id, period)))
                continue;
            auto date = date_text(*occurrence);
            auto effective_date = TRY(transaction_rules::compute_effective_date(connection, date, item.flow_type));
            preview.ready.push_back(CatchupReadyItem {
                .recurring_id = item.id,
                .name = item.name,
                .period = std::move(period),
                .date = std::move(date),
                .effective_date = std::move(effective_date),
                .account_id = *item.account_id,
                .category_id = item.category_id,
                .flow_type = item.flow_type,
                .amount = item.amount,
            });
        }
    }
    return preview;
}

Result<CatchupResult> catch_up(
    db::Connection& connection, std::int64_t person_id, std::span<const ConfirmedItem> confirmed)
{
    // Read once, before the transaction, so that the plan of the run and the stamp agree even across midnight.
    auto today = local_clock::today();
    // An empty confirmation writes nothing and opens no transaction. It has to be answered here,
    // because the all-generated test in generate_catchup is true for an empty list and would
    // report already_applied.
    if (confirmed.empty()) {
        auto preview = TRY(catchup_preview(connection, person_id, today));
        return CatchupResult { .generated = 0, .blocked = count_of(preview.blocked), .already_applied = false };
    }
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<CatchupResult> {
        return generate_catchup(scope, person_id, confirmed, today);
    });
}

// Works in three stages: test which confirmed periods are already made, match the rest against a
// fresh plan, then insert. The matching is finished before the first insert, so a mismatch is
// found while nothing has been written.
Result<CatchupResult> generate_catchup(db::WriteScope& scope, std::int64_t person_id,
    std::span<const ConfirmedItem> confirmed, std::chrono::year_month_day today)
{
    auto& connection = scope.connection();
    // Nothing is inserted before the plan is complete, so one generated test per confirmed occurrence serves
    // both the already-applied answer and the plan.
    std::vector<bool> generated;
    // Runs parallel to the confirmed list: entry i answers for confirmed[i], and the planning loop
    // below relies on that order.
    generated.reserve(confirmed.size());
    for (const auto& item : confirmed)
        generated.push_back(TRY(recurring_repo::period_generated(connection, item.recurring_id, item.period)));

    auto preview = TRY(catchup_preview(connection, person_id, today));
    auto blocked = count_of(preview.blocked);
    // Comes before the matching because generated periods are absent from the fresh plan: sending
    // the same confirmation twice would otherwise end in a conflict instead of already_applied.
    if (std::ranges::all_of(generated, [](bool g) { return g; }))
        return CatchupResult { .generated = 0, .blocked = blocked, .already_applied = true };

    // Keys and values point into preview.ready, so the preview must stay alive and unchanged until
    // the inserts are done.
    std::map<std::pair<std::int64_t, std::string_view>, const CatchupReadyItem*> ready;
    for (const auto& occurrence : preview.ready)
        ready.emplace(std::pair { occurrence.recurring_id, std::string_view(occurrence.period) }, &occurrence);

    std::vector<const CatchupReadyItem*> plan;
    for (std::size_t i = 0; i < confirmed.size(); ++i) {
        // A partly applied confirmation is completed, not refused: with three confirmed and one
        // already generated, the other two are planned.
        if (generated[i])
            continue;
        auto found = ready.find({ confirmed[i].recurring_id, std::string_view(confirmed[i].period) });
        // A missing key means the occurrence is no longer offered, for instance because the item
        // was paused or became blocked. One stale occurrence stops the whole run, including those
        // that still match.
        if (found == ready.end() || !same_occurrence(confirmed[i], *found->second))
            return std::unexpected(plan_changed(confirmed[i]));
        plan.push_back(found->second);
    }

    // A set, so that an item with several generated periods is stamped once.
    std::set<std::int64_t> stamped_items;
    for (const auto* occurrence : plan) {
        TRY(transaction_repo::insert_transaction(connection, generated_transaction(person_id, *occurrence)));
        stamped_items.insert(occurrence->recurring_id);
    }
    auto today_text = date_text(today);
    for (auto id : stamped_items)
        TRY(recurring_repo::set_last_generated_at(connection, id, today_text));

    auto created = static_cast<std::uint32_t>(plan.size());
    if (created > 0) {
        nlohmann::json run
            = { { "date", today_text }, { "person_id", person_id }, { "transactions_created", created } };
        // The row describes the run as a whole and may cover several items, so it uses record id 0
        // and names the profile instead.
        TRY(audit_repo::log(connection,
            AuditEntry { .table = "recurring_items",
                .record_id = 0,
                .action = AuditAction::CatchUp,
                .new_values = json_value_to_string(run),
                .person_id = person_id }));
    }
    // Counts only the transactions inserted now; confirmed periods that already had one are not
    // included.
    return CatchupResult { .generated = created, .blocked = blocked, .already_applied = false };
}

}
