#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/accounts.hpp"
#include "commands/backups.hpp"
#include "commands/budgets.hpp"
#include "commands/categories.hpp"
#include "commands/command_types.hpp"
#include "commands/commitments.hpp"
#include "commands/database_path.hpp"
#include "commands/debts.hpp"
#include "commands/documents.hpp"
#include "commands/export.hpp"
#include "commands/goals.hpp"
#include "commands/import.hpp"
#include "commands/ledger.hpp"
#include "commands/persons.hpp"
#include "commands/recurring.hpp"
#include "commands/settings.hpp"
#include "commands/suggestions.hpp"
#include "commands/tags.hpp"
#include "commands/transactions.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/budget_repo.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/commitment_repo.hpp"
#include "repositories/debt_repo.hpp"
#include "repositories/document_repo.hpp"
#include "repositories/goal_repo.hpp"
#include "repositories/import_repo.hpp"
#include "repositories/import_split_repo.hpp"
#include "repositories/ledger_totals_repo.hpp"
#include "repositories/person_repo.hpp"
#include "repositories/recurring_repo.hpp"
#include "repositories/tag_repo.hpp"
#include "repositories/transaction_repo.hpp"
#include "repositories/transaction_split_repo.hpp"
#include "services/account_service.hpp"
#include "services/commitment_service.hpp"
#include "services/debt_service.hpp"
#include "services/document_service.hpp"
#include "services/goal_service.hpp"
#include "services/import_service.hpp"
#include "services/ledger_service.hpp"
#include "services/person_service.hpp"
#include "services/recurring_service.hpp"
#include "services/settings_service.hpp"
#include "services/settlement_service.hpp"

namespace commands {

namespace {

struct Entry {
    std::string_view name;
    Effect effect;
    Handler handler;
    // Describes the command's argument and result types; only the page's type generator asks.
    void (*describe)(TypeCatalog&, std::string_view, Effect);
};

// A command that may change what is stored.
template <FixedString Name, auto Function, class Arguments = void> constexpr Entry command()
{
    return { Name.view(), Effect::Writes, &wrap<Name, Function, Arguments>, &describe_command<Function, Arguments> };
}

// A command that may change what is stored and, once it has, tells the page so with the event named beside it
// (without a payload), before the page has its answer.
template <FixedString Name, FixedString Event, auto Function, class Arguments>
Answer wrap_telling(CommandContext& context, const args::CommandArgs& arguments)
{
    Answer answer = wrap<Name, Function, Arguments>(context, arguments);
    if (answer.ok)
        context.app.emit(EventName(Event.data), nlohmann::json(nullptr));
    return answer;
}

template <FixedString Name, FixedString Event, auto Function, class Arguments = void> constexpr Entry telling()
{
    return { Name.view(), Effect::Writes, &wrap_telling<Name, Event, Function, Arguments>,
        &describe_command<Function, Arguments> };
}

// A command that changes nothing stored; the page keeps its answers in its cache until an event makes them stale.
template <FixedString Name, auto Function, class Arguments = void> constexpr Entry reads()
{
    return { Name.view(), Effect::Reads, &wrap<Name, Function, Arguments>, &describe_command<Function, Arguments> };
}

// Only commands whose function exists are registered; any other name is unknown.
//
// A command takes one arguments record whose description lists each key, member and kind once, and is
// registered by its name; the wrapper reads the keys in the listed order with the usual rejection texts:
//
//     struct DebtChange : DebtTerms { std::int64_t id; bool is_active; };        // beside its description:
//     template <> struct record::Description<DebtChange> { ... required("id", &R::id), ... };
//     Result<Debt> update_debt(db::Connection& connection, DebtChange change);   // services/debt_service.hpp
//     command<"update_debt", &debt_service::update_debt>(),                     // here
//
// A function that takes the connection is called with the database lock held, taken once every argument has
// been read. A service or repository function that only needs the connection and the arguments is named here
// directly; when it takes the record's fields one by one, the record is named beside it:
//
//     reads<"list_debts", &debt_repo::list_active, PersonArgs>(),               // list_active(connection, id)
//
// A command that changes nothing stored is registered with `reads`, every other one with `command`; the page's
// cache keeps the answers of reads, and its table of what each change event makes stale names every read.
//
// Command functions of their own (`DbState&`, which they lock themselves) remain for the commands that do more:
// a check that needs no data before the lock, an event with a payload or one that depends on the outcome, the
// clock, a dialog, files, or several services. A write that only tells the page of its change afterwards names
// its event beside it:
//
//     telling<"delete_tag", "tags:changed", &tag_service::delete_tag, IdArgs>(),
constexpr auto REGISTERED = std::to_array<Entry>({
    // settings
    reads<"get_settings", &settings_service::get_settings>(),
    command<"update_setting", &settings_service::update_setting, SettingChange>(),
    reads<"get_db_path", &get_db_path>(),
    // profiles: none of them emits an event, the page reloads the profiles itself
    reads<"get_person", &person_repo::get_person, IdArgs>(),
    reads<"list_persons", &person_repo::list_persons>(),
    command<"create_person", &person_service::create_person, NewPersonArgs>(),
    command<"update_person", &person_service::update_person, PersonChange>(),
    command<"extend_planning_start_year", &person_service::extend_planning_start_year, PlanningStartExtension>(),
    command<"delete_person", &person_service::delete_person, IdArgs>(),
    // accounts and balance snapshots
    reads<"list_accounts", &account_repo::list_accounts_for_person, PersonArgs>(),
    command<"create_account", &create_account>(),
    command<"update_account", &update_account>(),
    telling<"delete_account", "accounts:changed", &account_service::delete_account, IdArgs>(),
    reads<"get_account_links", &account_repo::list_account_links, AccountArgs>(),
    command<"link_account_to_profile", &link_account_to_profile>(),
    telling<"unlink_account_from_profile", "accounts:changed", &account_service::unlink_account_from_profile>(),
    command<"set_account_budget_toggle", &account_service::set_account_budget_toggle, AccountLinkArgs>(),
    command<"set_balance_snapshot", &account_service::set_balance_snapshot>(),
    reads<"list_balance_snapshots", &account_repo::list_balance_snapshots, AccountArgs>(),
    reads<"get_net_worth", &account_repo::latest_snapshots_for_person, PersonArgs>(),
    // categories
    reads<"list_categories", &category_repo::list_active_categories, PersonArgs>(),
    reads<"list_all_categories", &category_repo::list_all_categories, PersonArgs>(),
    command<"create_category", &create_category>(),
    command<"create_or_get_category", &create_or_get_category>(),
    telling<"update_category", "categories:changed", &category_service::update_category>(),
    telling<"delete_category", "categories:changed", &category_service::delete_category, IdArgs>(),
    telling<"merge_categories", "categories:changed", &category_service::merge_categories, CategoryMerge>(),
    command<"copy_categories_from_profile", &copy_categories_from_profile>(),
    // tags
    reads<"list_tags", &tag_repo::list_tags, PersonArgs>(),
    command<"create_tag", &create_tag>(),
    command<"update_tag", &update_tag>(),
    telling<"delete_tag", "tags:changed", &tag_service::delete_tag, IdArgs>(),
    // The tag reads check nothing: an unknown profile, transaction or tag answers an empty list.
    reads<"get_transaction_tags", &tag_repo::list_transaction_tags, TransactionArgs>(),
    telling<"set_transaction_tags", "tags:changed", &tag_service::set_transaction_tags, TransactionTagsArgs>(),
    reads<"get_tag_transactions", &tag_repo::list_tag_transactions, TagPersonArgs>(),
    // None (null) when no tag has the id.
    reads<"get_tag_summary", &tag_repo::get_tag_summary, TagPersonArgs>(),
    reads<"list_tag_summaries", &tag_repo::list_tag_summaries, PersonArgs>(),
    reads<"batch_transaction_tags", &tag_repo::batch_transaction_tags, TransactionIdsArgs>(),
    // ledger totals, duplicates and re-categorising
    reads<"get_monthly_totals", &ledger_totals_repo::get_monthly_totals, PersonYearMonthArgs>(),
    reads<"get_yearly_totals", &ledger_totals_repo::get_yearly_totals, PersonYearArgs>(),
    reads<"get_category_totals", &ledger_totals_repo::get_category_totals, PersonYearMonthArgs>(),
    reads<"get_category_totals_for_year", &ledger_totals_repo::get_category_totals_for_year, PersonYearArgs>(),
    reads<"check_manual_duplicates", &ledger_service::find_manual_duplicates, ManualDuplicateCheck>(),
    reads<"category_typical_monthly", &category_typical_monthly>(),
    command<"bulk_recategorize_by_counterparty", &bulk_recategorize_by_counterparty>(),
    // settlement
    // Both answer for every profile of the household; the month is not checked (a month without rows is empty).
    reads<"get_settlements", &settlement_service::person_balances, YearMonthArgs>(),
    reads<"get_settlement_items", &settlement_service::settlement_items, YearMonthArgs>(),
    // budgets
    // The two lists check neither the profile nor the month and ignore locks: nothing planned is an empty list.
    reads<"list_budgets", &budget_repo::list_for_month, PersonYearMonthArgs>(),
    reads<"list_budgets_for_year", &budget_repo::list_for_year, PersonYearArgs>(),
    command<"set_budget", &set_budget>(),
    command<"lock_month", &lock_month>(),
    command<"copy_budgets_forward", &copy_budgets_forward>(),
    reads<"preview_budgets_forward", &preview_budgets_forward>(),
    // debts and goals: none of them emits an event, the finances screen reloads after its own saves
    reads<"list_debts", &debt_repo::list_active, PersonArgs>(),
    command<"create_debt", &create_debt>(),
    command<"update_debt", &debt_service::update_debt>(),
    reads<"list_goals", &goal_repo::list_active, PersonArgs>(),
    command<"create_goal", &create_goal>(),
    command<"update_goal", &goal_service::update_goal>(),
    // The cents saved into the category by the profile's savings transfers. The goal itself is not read: the
    // page passes its category.
    reads<"get_goal_progress", &goal_repo::progress, GoalProgressArgs>(),
    // suggestions
    reads<"suggest_recurring", &suggest_recurring>(),
    // recurring items
    reads<"list_recurring", &recurring_repo::list_for_person, PersonArgs>(),
    telling<"create_recurring", "recurring:changed", &recurring_service::create>(),
    telling<"update_recurring", "recurring:changed", &recurring_service::update>(),
    telling<"delete_recurring", "recurring:changed", &recurring_service::delete_item, IdArgs>(),
    reads<"recurring_next_due", &recurring_service::next_due, PersonArgs>(),
    reads<"recurring_catchup_preview", &recurring_catchup_preview>(),
    command<"run_recurring_catchup", &run_recurring_catchup>(),
    // commitments
    // The profile's live, active commitments by name.
    reads<"list_commitments", &commitment_repo::list_active, PersonArgs>(),
    // The profile's live commitments tied to a recurring item, paused ones included, by name.
    reads<"list_recurring_linked_commitments", &commitment_repo::list_recurring_linked, PersonArgs>(),
    command<"create_commitment", &create_commitment>(),
    command<"update_commitment", &update_commitment>(),
    telling<"delete_commitment", "commitments:changed", &commitment_service::delete_commitment, IdArgs>(),
    reads<"commitment_reserves", &commitment_service::reserves, PersonArgs>(),
    reads<"commitment_allocations", &commitment_service::allocations, PersonYearArgs>(),
    reads<"commitment_month_deltas", &commitment_month_deltas>(),
    reads<"commitment_payment_candidates", &commitment_service::payment_candidates, PersonCommitmentArgs>(),
    telling<"set_commitment_payments", "commitments:changed", &commitment_service::set_payments,
        CommitmentPaymentsArgs>(),
    reads<"transaction_commitment_state", &commitment_service::transaction_commitment_state, PersonTransactionArgs>(),
    command<"link_transaction_commitment", &link_transaction_commitment>(),
    telling<"unlink_transaction_commitment", "commitments:changed", &commitment_service::unlink_transaction,
        CommitmentUnlinkArgs>(),
    reads<"check_commitment_overlaps", &commitment_service::check_overlaps, CommitmentOverlapArgs>(),
    command<"apply_commitment_conversion", &apply_commitment_conversion>(),
    // transactions
    reads<"get_transaction", &get_transaction>(),
    reads<"list_transactions", &transaction_repo::list_transactions_for_month, PersonYearMonthArgs>(),
    reads<"list_transactions_year", &transaction_repo::list_transactions_for_year, PersonYearArgs>(),
    reads<"list_transactions_by_batch", &transaction_repo::list_transactions_by_batch, BatchTransactionsArgs>(),
    reads<"list_recent_transactions", &transaction_repo::list_recent_transactions, RecentTransactionsArgs>(),
    command<"create_transaction", &create_transaction>(),
    command<"update_transaction", &update_transaction>(),
    command<"delete_transaction", &delete_transaction>(),
    reads<"get_transaction_splits", &transaction_split_repo::list_splits, TransactionArgs>(),
    command<"set_transaction_splits", &set_transaction_splits>(),
    // documents
    reads<"list_documents", &document_repo::list_documents, PersonArgs>(),
    reads<"list_transaction_documents", &document_service::list_transaction_documents, PersonTransactionArgs>(),
    command<"create_document", &create_document>(),
    command<"create_document_from_path", &create_document_from_path>(),
    command<"update_document", &update_document>(),
    command<"delete_document", &delete_document>(),
    reads<"document_tags_map", &tag_repo::document_tags_map, PersonArgs>(),
    reads<"get_document_bytes", &get_document_bytes>(),
    command<"save_document_copy", &save_document_copy>(),
    // backups and the vault
    command<"create_backup", &create_backup>(),
    reads<"list_backups", &list_backups>(),
    command<"restore_backup", &restore_backup>(),
    command<"backup_vault_to_folder", &backup_vault_to_folder>(),
    command<"restore_vault_from_folder", &restore_vault_from_folder>(),
    command<"pick_folder", &pick_folder>(),
    // bank import: staging and review
    command<"parse_csv", &import_service::parse_and_stage, CsvArgs>(),
    reads<"get_staged_rows", &get_staged_rows>(),
    reads<"read_file_text", &read_file_text>(),
    command<"set_staged_rows", &set_staged_rows>(),
    command<"set_staged_row_and_splits", &import_service::set_staged_row_and_splits, StagedRowAndSplitsArgs>(),
    reads<"get_staged_splits", &import_split_repo::splits_of_row, StagingRowArgs>(),
    command<"set_staged_splits", &import_service::set_staged_splits, StagedSplitsArgs>(),
    reads<"list_staged_split_rows", &import_split_repo::rows_with_splits, BatchArgs>(),
    reads<"check_import_start_year", &check_import_start_year>(),
    command<"discard_import", &import_service::discard_batch, BatchArgs>(),
    reads<"list_import_batches", &import_repo::list_committed_batches, PersonArgs>(),
    command<"commit_import", &commit_import>(),
    // exports
    command<"export_transactions_csv_to_file", &export_transactions_csv_to_file>(),
    command<"export_transactions_json_to_file", &export_transactions_json_to_file>(),
    command<"export_budgets_json_to_file", &export_budgets_json_to_file>(),
});

// Sorted by length, then by name, so that a name's length selects the few candidates to compare.
constexpr auto TABLE = [] {
    auto table = REGISTERED;
    std::ranges::sort(table, [](const Entry& a, const Entry& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return table;
}();

static_assert(
    std::ranges::adjacent_find(TABLE, [](const Entry& a, const Entry& b) { return a.name == b.name; }) == TABLE.end(),
    "a command is registered twice");

constexpr std::size_t LONGEST_NAME = TABLE.back().name.size();

struct Range {
    std::size_t first;
    std::size_t last;
};

constexpr auto BY_LENGTH = [] {
    std::array<Range, LONGEST_NAME + 1> ranges {};
    for (std::size_t i = 0; i < TABLE.size(); ++i) {
        auto& range = ranges[TABLE[i].name.size()];
        if (range.first == range.last)
            range = { i, i };
        range.last = i + 1;
    }
    return ranges;
}();

constexpr auto NAMES = [] {
    std::array<std::string_view, TABLE.size()> names {};
    for (std::size_t i = 0; i < TABLE.size(); ++i)
        names[i] = TABLE[i].name;
    return names;
}();

}

std::optional<Answer> dispatch(CommandContext& context, std::string_view name, const args::CommandArgs& arguments)
{
    if (name.size() >= BY_LENGTH.size())
        return std::nullopt;
    auto [first, last] = BY_LENGTH[name.size()];
    for (std::size_t i = first; i < last; ++i) {
        if (std::memcmp(TABLE[i].name.data(), name.data(), name.size()) == 0)
            return TABLE[i].handler(context, arguments);
    }
    return std::nullopt;
}

std::string unknown_command_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

std::span<const std::string_view> command_names()
{
    return NAMES;
}

std::expected<std::string, std::string> command_types_json()
{
    TypeCatalog catalog;
    for (const Entry& entry : TABLE)
        entry.describe(catalog, entry.name, entry.effect);
    return catalog.text();
}

Answer Answer::rejected(const AppError& error)
{
    return { false, json_value_to_string(error.to_json()) };
}

Answer Answer::rejected_text(std::string_view text)
{
    return { false, json_value_to_string(nlohmann::json(text)) };
}

Answer answer_internal_failure(CommandContext& context, const char* what)
{
    if (context.db.is_lost())
        return Answer::rejected(AppError::session_lost());
    return Answer::rejected(AppError::database(std::string("Internal error: ") + what));
}

}
