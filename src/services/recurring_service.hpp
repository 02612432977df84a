#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "repositories/recurring_repo.hpp"
#include "services/argument_records.hpp"

class JsonWriter;

// The first occurrence of an item that has no generated transaction yet.
struct NextDue {
    std::int64_t recurring_id;
    std::string period;
    std::string date;
};

template <> struct record::Description<NextDue> {
    using R = NextDue;
    static constexpr std::string_view name = "NextDue";
    static constexpr auto fields = std::make_tuple(
        required("recurring_id", &R::recurring_id), required("period", &R::period), required("date", &R::date));
};

// One occurrence the catch-up would generate: the booking date, the budget month it counts for, and the values
// of the transaction. The page sends these back, unchanged, as the occurrences the user approved.
struct CatchupReadyItem {
    std::int64_t recurring_id;
    std::string name;
    std::string period;
    std::string date;
    std::string effective_date;
    std::int64_t account_id;
    std::int64_t category_id;
    std::string flow_type;
    std::int64_t amount;
};

template <> struct record::Description<CatchupReadyItem> {
    using R = CatchupReadyItem;
    static constexpr std::string_view name = "CatchupReadyItem";
    static constexpr auto fields = std::make_tuple(required("recurring_id", &R::recurring_id),
        required("name", &R::name), required("period", &R::period), required("date", &R::date),
        required("effective_date", &R::effective_date), required("account_id", &R::account_id),
        required("category_id", &R::category_id), required("flow_type", &R::flow_type), required("amount", &R::amount));
};

// Why an item cannot generate at all.
enum class CatchupBlockedReason { NoAccount, InvalidCategory, AccountUnusable, InvalidStartDate, InvalidEndDate };

template <> struct record::EnumTexts<CatchupBlockedReason> {
    using E = CatchupBlockedReason;
    static constexpr std::string_view name = "CatchupBlockedReason";
    static constexpr std::array values = {
        std::pair { E::NoAccount, std::string_view("no_account") },
        std::pair { E::InvalidCategory, std::string_view("invalid_category") },
        std::pair { E::AccountUnusable, std::string_view("account_unusable") },
        std::pair { E::InvalidStartDate, std::string_view("invalid_start_date") },
        std::pair { E::InvalidEndDate, std::string_view("invalid_end_date") },
    };
};

std::string_view blocked_reason_text(CatchupBlockedReason reason);

struct CatchupBlockedItem {
    std::int64_t recurring_id;
    std::string name;
    CatchupBlockedReason reason;
};

template <> struct record::Description<CatchupBlockedItem> {
    using R = CatchupBlockedItem;
    static constexpr std::string_view name = "CatchupBlockedItem";
    static constexpr auto fields = std::make_tuple(
        required("recurring_id", &R::recurring_id), required("name", &R::name), required("reason", &R::reason));
};

// The catch-up plan: the ready occurrences (items by name, each item's occurrences oldest first) and the blocked
// items (by name).
struct CatchupPreview {
    std::vector<CatchupReadyItem> ready;
    std::vector<CatchupBlockedItem> blocked;
};

template <> struct record::Description<CatchupPreview> {
    using R = CatchupPreview;
    static constexpr std::string_view name = "CatchupPreview";
    static constexpr auto fields = std::make_tuple(required("ready", &R::ready), required("blocked", &R::blocked));
};

// What one run of the catch-up did. `blocked` counts the blocked items of the plan computed during the run,
// whatever the user confirmed.
struct CatchupResult {
    std::uint32_t generated;
    std::uint32_t blocked;
    bool already_applied;
};

template <> struct record::Description<CatchupResult> {
    using R = CatchupResult;
    static constexpr std::string_view name = "CatchupResult";
    static constexpr auto fields = std::make_tuple(required("generated", &R::generated),
        required("blocked", &R::blocked), required("already_applied", &R::already_applied));
};

// The rules of recurring items, their schedule and their catch-up. Each write runs in one database transaction
// with its audit row; the caller holds the connection's lock and tells the page about the change afterwards.
namespace recurring_service {

// The field rules shared by create and update, in a fixed order: the first that fails decides. The account is
// checked only when one is given; the category and the account must belong to the profile.
[[nodiscard]] Result<void> validate_input(
    db::Connection& connection, std::int64_t person_id, const RecurringEntry& entry);

// An end date as written "%Y-%m-%d", or the validation error that quotes it.
[[nodiscard]] Result<std::chrono::year_month_day> parse_end_date(std::string_view end_date);

// Checks the entry (an account is required) and inserts the item, active, with its name trimmed. Answers the
// item as stored.
[[nodiscard]] Result<RecurringItem> create(db::Connection& connection, NewRecurring item);
// The write of create once the entry is checked and trimmed, in its own transaction.
[[nodiscard]] Result<RecurringItem> create_unchecked(db::Connection& connection, const NewRecurring& item);

// Checks the entry against the item's own profile and writes it as the change holds it (see `RecurringChange`);
// an item cannot be resumed without an account. Pausing is logged as a deactivation. Answers the item as stored.
[[nodiscard]] Result<RecurringItem> update(db::Connection& connection, RecurringChange change);
// The write of update once the entry is checked and trimmed, in its own transaction.
[[nodiscard]] Result<RecurringItem> update_unchecked(db::Connection& connection, const RecurringChange& change);

// Soft-deletes a live item. Its generated transactions keep their link to it.
[[nodiscard]] Result<void> delete_item(db::Connection& connection, std::int64_t id);

// For every live item with an account, by name, paused ones included: its first occurrence without a generated
// transaction. For an item the catch-up makes, that may lie in the past; for any other one (paused, not making
// its payments, or blocked) it is the first such occurrence from today on. Items whose dates do not parse are left
// out.
[[nodiscard]] Result<std::vector<NextDue>> next_due(db::Connection& connection, std::int64_t person_id);

// The plan of a catch-up run on `as_of`: every occurrence of the profile's active, auto-creating items from
// their start up to that date that has no generated transaction yet, and the items that cannot generate.
[[nodiscard]] Result<CatchupPreview> catchup_preview(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day as_of);

// Generates exactly the confirmed occurrences, once each, after proving inside one database transaction that a
// fresh plan for today still offers every one of them unchanged. Today is the local date, read once.
[[nodiscard]] Result<CatchupResult> catch_up(
    db::Connection& connection, std::int64_t person_id, std::span<const ConfirmedItem> confirmed);
// The write body of a run with at least one confirmed occurrence, inside the caller's transaction.
[[nodiscard]] Result<CatchupResult> generate_catchup(db::WriteScope& scope, std::int64_t person_id,
    std::span<const ConfirmedItem> confirmed, std::chrono::year_month_day today);

}
