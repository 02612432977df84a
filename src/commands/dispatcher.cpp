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
#include "commands/settlement.hpp"
#include "commands/suggestions.hpp"
#include "commands/tags.hpp"
#include "commands/transactions.hpp"

namespace commands {

namespace {

struct Entry {
    std::string_view name;
    Handler handler;
    // Describes the command's argument and result types; only the page's type generator asks.
    void (*describe)(TypeCatalog&, std::string_view);
};

template <FixedString Name, auto Function> constexpr Entry command()
{
    return { Name.view(), &wrap<Name, Function>, &describe_command<Function> };
}

// Only commands whose function exists are registered; any other name is unknown.
//
// A command takes one arguments record whose description lists each key, member and kind once, and is
// registered by its name alone; the wrapper reads the keys in the listed order with the usual rejection texts:
//
//     struct DebtChange { std::int64_t id; std::string name; ... };              // beside its description:
//     template <> struct record::Description<DebtChange> { ... required("id", &R::id), ... };
//     Result<Debt> update_debt(DbState& db, DebtChange change);                   // commands/debts.hpp
//     command<"update_debt", &update_debt>(),                                     // here
constexpr auto REGISTERED = std::to_array<Entry>({
    // settings
    command<"get_settings", &get_settings>(),
    command<"update_setting", &update_setting>(),
    command<"get_db_path", &get_db_path>(),
    // profiles
    command<"get_person", &get_person>(),
    command<"list_persons", &list_persons>(),
    command<"create_person", &create_person>(),
    command<"update_person", &update_person>(),
    command<"extend_planning_start_year", &extend_planning_start_year>(),
    command<"delete_person", &delete_person>(),
    // accounts and balance snapshots
    command<"list_accounts", &list_accounts>(),
    command<"create_account", &create_account>(),
    command<"update_account", &update_account>(),
    command<"delete_account", &delete_account>(),
    command<"get_account_links", &get_account_links>(),
    command<"link_account_to_profile", &link_account_to_profile>(),
    command<"unlink_account_from_profile", &unlink_account_from_profile>(),
    command<"set_account_budget_toggle", &set_account_budget_toggle>(),
    command<"set_balance_snapshot", &set_balance_snapshot>(),
    command<"list_balance_snapshots", &list_balance_snapshots>(),
    command<"get_net_worth", &get_net_worth>(),
    // categories
    command<"list_categories", &list_categories>(),
    command<"list_all_categories", &list_all_categories>(),
    command<"create_category", &create_category>(),
    command<"create_or_get_category", &create_or_get_category>(),
    command<"update_category", &update_category>(),
    command<"delete_category", &delete_category>(),
    command<"merge_categories", &merge_categories>(),
    command<"copy_categories_from_profile", &copy_categories_from_profile>(),
    // tags
    command<"list_tags", &list_tags>(),
    command<"create_tag", &create_tag>(),
    command<"update_tag", &update_tag>(),
    command<"delete_tag", &delete_tag>(),
    command<"get_transaction_tags", &get_transaction_tags>(),
    command<"set_transaction_tags", &set_transaction_tags>(),
    command<"get_tag_transactions", &get_tag_transactions>(),
    command<"get_tag_summary", &get_tag_summary>(),
    command<"list_tag_summaries", &list_tag_summaries>(),
    command<"batch_transaction_tags", &batch_transaction_tags>(),
    // ledger totals, duplicates and re-categorising
    command<"get_monthly_totals", &get_monthly_totals>(),
    command<"get_yearly_totals", &get_yearly_totals>(),
    command<"get_category_totals", &get_category_totals>(),
    command<"get_category_totals_for_year", &get_category_totals_for_year>(),
    command<"check_manual_duplicates", &check_manual_duplicates>(),
    command<"category_typical_monthly", &category_typical_monthly>(),
    command<"bulk_recategorize_by_counterparty", &bulk_recategorize_by_counterparty>(),
    // settlement
    command<"get_settlements", &get_settlements>(),
    command<"get_settlement_items", &get_settlement_items>(),
    // budgets
    command<"list_budgets", &list_budgets>(),
    command<"list_budgets_for_year", &list_budgets_for_year>(),
    command<"set_budget", &set_budget>(),
    command<"lock_month", &lock_month>(),
    command<"copy_budgets_forward", &copy_budgets_forward>(),
    command<"preview_budgets_forward", &preview_budgets_forward>(),
    // debts and goals
    command<"list_debts", &list_debts>(),
    command<"create_debt", &create_debt>(),
    command<"update_debt", &update_debt>(),
    command<"list_goals", &list_goals>(),
    command<"create_goal", &create_goal>(),
    command<"update_goal", &update_goal>(),
    command<"get_goal_progress", &get_goal_progress>(),
    // suggestions
    command<"suggest_recurring", &suggest_recurring>(),
    // recurring items
    command<"list_recurring", &list_recurring>(),
    command<"create_recurring", &create_recurring>(),
    command<"update_recurring", &update_recurring>(),
    command<"delete_recurring", &delete_recurring>(),
    command<"recurring_next_due", &recurring_next_due>(),
    command<"recurring_catchup_preview", &recurring_catchup_preview>(),
    command<"run_recurring_catchup", &run_recurring_catchup>(),
    // commitments
    command<"list_commitments", &list_commitments>(),
    command<"list_recurring_linked_commitments", &list_recurring_linked_commitments>(),
    command<"create_commitment", &create_commitment>(),
    command<"update_commitment", &update_commitment>(),
    command<"delete_commitment", &delete_commitment>(),
    command<"commitment_reserves", &commitment_reserves>(),
    command<"commitment_allocations", &commitment_allocations>(),
    command<"commitment_month_deltas", &commitment_month_deltas>(),
    command<"commitment_payment_candidates", &commitment_payment_candidates>(),
    command<"set_commitment_payments", &set_commitment_payments>(),
    command<"transaction_commitment_state", &transaction_commitment_state>(),
    command<"link_transaction_commitment", &link_transaction_commitment>(),
    command<"unlink_transaction_commitment", &unlink_transaction_commitment>(),
    command<"check_commitment_overlaps", &check_commitment_overlaps>(),
    command<"apply_commitment_conversion", &apply_commitment_conversion>(),
    // transactions
    command<"get_transaction", &get_transaction>(),
    command<"list_transactions", &list_transactions>(),
    command<"list_transactions_year", &list_transactions_year>(),
    command<"list_transactions_by_batch", &list_transactions_by_batch>(),
    command<"list_recent_transactions", &list_recent_transactions>(),
    command<"create_transaction", &create_transaction>(),
    command<"update_transaction", &update_transaction>(),
    command<"delete_transaction", &delete_transaction>(),
    command<"get_transaction_splits", &get_transaction_splits>(),
    command<"set_transaction_splits", &set_transaction_splits>(),
    // documents
    command<"list_documents", &list_documents>(),
    command<"list_transaction_documents", &list_transaction_documents>(),
    command<"create_document", &create_document>(),
    command<"create_document_from_path", &create_document_from_path>(),
    command<"update_document", &update_document>(),
    command<"delete_document", &delete_document>(),
    command<"document_tags_map", &document_tags_map>(),
    command<"get_document_bytes", &get_document_bytes>(),
    command<"save_document_copy", &save_document_copy>(),
    // backups and the vault
    command<"create_backup", &create_backup>(),
    command<"list_backups", &list_backups>(),
    command<"restore_backup", &restore_backup>(),
    command<"backup_vault_to_folder", &backup_vault_to_folder>(),
    command<"restore_vault_from_folder", &restore_vault_from_folder>(),
    command<"pick_folder", &pick_folder>(),
    // bank import: staging and review
    command<"parse_csv", &parse_csv>(),
    command<"get_staged_rows", &get_staged_rows>(),
    command<"read_file_text", &read_file_text>(),
    command<"set_staged_rows", &set_staged_rows>(),
    command<"set_staged_row_and_splits", &set_staged_row_and_splits>(),
    command<"get_staged_splits", &get_staged_splits>(),
    command<"set_staged_splits", &set_staged_splits>(),
    command<"list_staged_split_rows", &list_staged_split_rows>(),
    command<"check_import_start_year", &check_import_start_year>(),
    command<"discard_import", &discard_import>(),
    command<"list_import_batches", &list_import_batches>(),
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
        entry.describe(catalog, entry.name);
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
