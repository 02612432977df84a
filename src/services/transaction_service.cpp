/*
 * Creates, edits, deletes and splits transactions, and stores an audit row in the same database
 * transaction as each write. The functions that take a connection load the stored row where there
 * is one, run the rules and derive the effective date, then hand over to a function that takes a
 * write scope. Those scope functions repeat none of the rules, so code that calls one directly
 * must have applied them already. For edits, deletes and splits, the loaded row supplies the
 * values that the checks and the audit row depend on.
 */
#include "services/transaction_service.hpp"

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/money.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/commitment_payment_repo.hpp"
#include "repositories/transaction_split_repo.hpp"
#include "services/category_service.hpp"

namespace transaction_service {

namespace {

using transaction_rules::check_start_year_for_change;
using transaction_rules::check_start_year_for_new;
using transaction_rules::compute_effective_date;
using transaction_rules::validate_accounts_linked;
using transaction_rules::validate_date;
using transaction_rules::validate_transaction_input;

// The table names that audit rows carry. Split changes are filed under the second name but with
// the parent transaction's id.
constexpr std::string_view TRANSACTIONS_TABLE = "transactions";
constexpr std::string_view SPLITS_TABLE = "transaction_splits";

AppError transaction_not_found(std::int64_t id)
{
    return AppError::not_found(text::format("Transaction {} not found", id));
}

// Keeps two outcomes apart: a failed query is passed on as it is, while a query that finds no row
// becomes the not-found error.
Result<Transaction> load_transaction(db::Connection& connection, std::int64_t id)
{
    auto stored = TRY(transaction_repo::get_transaction(connection, id));
    if (!stored)
        return std::unexpected(transaction_not_found(id));
    return std::move(*stored);
}

// The parts of a split add up to the parent's amount and their categories match its flow type, so
// changing either would leave parts that no longer fit. With parts of 3000 and 2000 on a 5000
// outflow, a new amount of 6000 is refused, but a new date is not. The command must already be
// merged with the stored row, or a field that was not sent could look like a change.
Result<void> check_split_lock(db::Connection& connection, const Transaction& stored, const UpdateTransactionCmd& cmd)
{
    if (!TRY(transaction_split_repo::query_has_splits(connection, stored.id)))
        return {};
    if (cmd.amount == stored.amount && cmd.flow_type == stored.flow_type)
        return {};
    return std::unexpected(coded_validation_error(
        "split_locked", "This transaction is split. Remove the split before changing its amount or type."));
}

// Parts are positive 64-bit amounts, so their sum can pass the 64-bit range; it is added up in 128 bits so that
// the refusal names the true sum instead of a wrapped one.
__extension__ using SplitSum = unsigned __int128;

// Builds the decimal text by hand, because the standard number-to-text functions do not cover
// 128-bit integers. The lowest digit is taken first and each further one is put in front: 120
// gives "0", "20", "120".
std::string sum_text(SplitSum sum)
{
    std::string digits;
    // The body runs once before the test, so a sum of zero gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(sum % 10)));
        sum /= 10;
    } while (sum != 0);
    return digits;
}

}

// The checks run from plain field rules to those that need queries, and the first failure is
// returned. All of them finish before the transaction opens, so a refused entry writes nothing.
Result<Transaction> create_transaction(db::Connection& connection, const CreateTransactionCmd& cmd)
{
    TRY(validate_transaction_input(
        cmd.flow_type, cmd.amount, cmd.destination_account_id, cmd.account_id, cmd.is_refund));
    // Has to come before the start-year rule, which lets an unreadable date pass, and before the
    // effective date, which would report bad input as a damaged stored date.
    TRY(validate_date(cmd.date));
    // The flag lifts the start-year rule alone; the other checks still apply.
    if (!cmd.allow_before_start)
        TRY(check_start_year_for_new(connection, cmd.person_id, cmd.date));
    TRY(category_service::validate_category_for_flow(connection, cmd.person_id, cmd.category_id, cmd.flow_type));
    TRY(validate_accounts_linked(connection, cmd.person_id, cmd.account_id, cmd.destination_account_id));
    auto effective_date = TRY(compute_effective_date(connection, cmd.date, cmd.flow_type));
    // The entry is stored as the person made it.
    NewTransaction row {
        TransactionOrigin { .person_id = cmd.person_id, .effective_date = std::move(effective_date) },
        cmd,
    };
    return db::with_transaction(
        connection, [&](db::WriteScope& scope) -> Result<Transaction> { return create_transaction(scope, row); });
}

// Reads the new row back and uses it for both the audit entry and the result, so the two describe
// the same stored state.
Result<Transaction> create_transaction(db::WriteScope& scope, const NewTransaction& row)
{
    auto& connection = scope.connection();
    auto id = TRY(transaction_repo::insert_transaction(connection, row));
    auto created = TRY(found_or(
        transaction_repo::get_transaction(connection, id), AppError::not_found("Transaction not found after insert")));
    TRY(audit_repo::log(connection,
        AuditEntry { .table = TRANSACTIONS_TABLE,
            .record_id = id,
            .action = AuditAction::Insert,
            .new_values = to_json_text(created),
            .person_id = row.person_id }));
    return created;
}

// The command is taken by value because it is completed from the stored row before use, which
// leaves the caller's own copy as it was.
Result<Transaction> update_transaction(db::Connection& connection, UpdateTransactionCmd cmd)
{
    auto stored = TRY(load_transaction(connection, cmd.id));
    // The merge comes before the rules so that they judge the whole resulting entry and not just
    // the fields that were sent. A change to one field can therefore be refused because of another
    // that stayed the same.
    record::keep_unsent(cmd, stored);
    TRY(validate_transaction_input(
        cmd.flow_type, cmd.amount, cmd.destination_account_id, cmd.account_id, cmd.is_refund));
    TRY(validate_date(cmd.date));
    TRY(check_split_lock(connection, stored, cmd));
    // The profile comes from the stored row here and in the checks below, not from the command, so
    // an edit is judged by the rules of the profile that owns the transaction.
    if (!cmd.allow_before_start)
        TRY(check_start_year_for_change(connection, stored.person_id, cmd.date, stored.date));
    TRY(category_service::validate_category_for_flow(connection, stored.person_id, cmd.category_id, cmd.flow_type));
    TRY(validate_accounts_linked(connection, stored.person_id, cmd.account_id, cmd.destination_account_id));
    // Derived again on each edit, since a new date or flow type can move the budget month. With
    // the default late-income settings, turning an outflow of the 28th into an inflow moves it to
    // the next month.
    auto effective_date = TRY(compute_effective_date(connection, cmd.date, cmd.flow_type));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Transaction> {
        return update_transaction(scope, cmd, effective_date, stored);
    });
}

// `stored` must be the row as it was before the update, because it becomes the old side of the
// audit entry. The new side is read back after the write.
Result<Transaction> update_transaction(
    db::WriteScope& scope, const UpdateTransactionCmd& cmd, std::string_view effective_date, const Transaction& stored)
{
    auto& connection = scope.connection();
    // The entry replaces the stored one as sent, with the effective date the rules gave it.
    TRY(transaction_repo::update_transaction(
        connection, cmd.id, TransactionChange { cmd, std::string(effective_date) }));
    auto updated = TRY(transaction_repo::get_transaction(connection, cmd.id));
    if (!updated)
        return std::unexpected(AppError::not_found(text::format("Transaction {} not found after update", cmd.id)));
    TRY(audit_repo::log(connection,
        AuditEntry { .table = TRANSACTIONS_TABLE,
            .record_id = cmd.id,
            .action = AuditAction::Update,
            .old_values = to_json_text(stored),
            .new_values = to_json_text(*updated),
            .person_id = stored.person_id }));
    return std::move(*updated);
}

// The row is loaded before the delete because it is needed three times: for the date check, for
// the audit entry and as the result, which the caller could not read afterwards.
Result<Transaction> delete_transaction(db::Connection& connection, std::int64_t id)
{
    auto stored = TRY(load_transaction(connection, id));
    // The event names the row's budget month; a stored date that does not read stops the delete before it runs.
    TRY(transaction_rules::year_month_of(stored.effective_date));
    TRY(db::with_transaction(
        connection, [&](db::WriteScope& scope) -> Result<void> { return delete_transaction(scope, stored); }));
    return stored;
}

// The audit entry keeps the whole deleted row as its old values and has no new ones.
Result<void> delete_transaction(db::WriteScope& scope, const Transaction& stored)
{
    auto& connection = scope.connection();
    TRY(transaction_repo::delete_transaction(connection, stored.id));
    return audit_repo::log(connection,
        AuditEntry { .table = TRANSACTIONS_TABLE,
            .record_id = stored.id,
            .action = AuditAction::Delete,
            .old_values = to_json_text(stored),
            .person_id = stored.person_id });
}

// The count, the amounts and the sum are checked first, and the categories are looked up only once
// those hold. For a parent of 10000, parts of 6000 and 4000 pass, while 6000 and 3999 are refused
// with 9999 named as the sum.
Result<void> validate_splits(db::Connection& connection, std::int64_t person_id, std::string_view flow_type,
    std::int64_t amount, std::span<const SplitInput> parts)
{
    if (parts.size() < 2)
        return std::unexpected(AppError::validation("A split needs at least two parts."));
    SplitSum sum = 0;
    for (const SplitInput& part : parts) {
        // This must precede the addition below: cast to the unsigned sum type, a negative amount
        // would turn into a huge positive one.
        if (part.amount <= 0)
            return std::unexpected(AppError::validation("Each split amount must be positive."));
        TRY(money::check_amount(part.amount, "A split amount"));
        sum += static_cast<SplitSum>(part.amount);
    }
    // The parent's amount is positive for every stored row; a non-positive one can never be matched.
    if (amount <= 0 || sum != static_cast<SplitSum>(amount))
        return std::unexpected(AppError::validation(text::format(
            "Split amounts must sum to the transaction amount ({} cents); got {} cents.", amount, sum_text(sum))));
    for (const SplitInput& part : parts) {
        auto group = TRY(query_split_category_group(connection, part.category_id, person_id));
        if (!group)
            return std::unexpected(AppError::validation(
                text::format("Split category {} is not an active category in this profile.", part.category_id)));
        // Each part has to match the parent's flow type exactly, so a split cannot mix, for
        // example, income and expense categories.
        if (*group != flow_type)
            return std::unexpected(AppError::validation(text::format(
                "Split category {} does not match the transaction's flow type ({}).", part.category_id, flow_type)));
    }
    return {};
}

// An empty result means that the category cannot be used for this profile, which the caller turns
// into a validation message. A failed query stays an error.
Result<std::optional<std::string>> query_split_category_group(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id)
{
    return category_repo::get_live_flow_group(connection, category_id, person_id);
}

// Ownership is checked before anything is changed, also when the parts are only being removed. The
// transaction returned is the parent as it was loaded before the write.
Result<Transaction> set_transaction_splits(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id, std::span<const SplitInput> parts)
{
    auto parent = TRY(load_transaction(connection, transaction_id));
    if (parent.person_id != person_id)
        return std::unexpected(AppError::validation("Transaction belongs to another profile"));
    // The event names the parent's budget month; a stored date that does not read stops the change before it runs.
    TRY(transaction_rules::year_month_of(parent.effective_date));
    // Removing the parts is always allowed, also on a transaction that is linked to a commitment.
    if (parts.empty()) {
        // Whether there were any parts is not checked, so clearing a transaction that is not split
        // still writes an audit row.
        TRY(db::with_transaction(connection,
            [&](db::WriteScope& scope) -> Result<void> { return clear_splits(scope, person_id, transaction_id); }));
        return parent;
    }
    if (TRY(commitment_payment_repo::is_transaction_linked(connection, transaction_id)))
        return std::unexpected(
            AppError::validation("This transaction is linked to a commitment. Unlink it before splitting."));
    TRY(validate_splits(connection, person_id, parent.flow_type, parent.amount, parts));
    // The rules above made the sum equal to the parent's amount, which fits in 64 bits.
    std::int64_t total = parent.amount;
    // The parts are replaced inside one transaction, so a failed insert does not leave the parent
    // with its old parts gone and only some of the new ones stored.
    TRY(db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        return replace_splits(scope, person_id, transaction_id, parts, total);
    }));
    return parent;
}

// The audit entry is an update marked "clear", whereas storing parts is logged as a set marked
// "set". A reader of the log can tell the two apart by either field.
Result<void> clear_splits(db::WriteScope& scope, std::int64_t person_id, std::int64_t transaction_id)
{
    auto& connection = scope.connection();
    TRY(transaction_split_repo::delete_splits(connection, transaction_id));
    nlohmann::json change = { { "op", "clear" }, { "transaction_id", transaction_id } };
    return audit_repo::log(connection,
        AuditEntry { .table = SPLITS_TABLE,
            .record_id = transaction_id,
            .action = AuditAction::Update,
            .new_values = json_value_to_string(change),
            .person_id = person_id });
}

// Old parts are deleted before the new ones are inserted, so the list replaces the split and does
// not add to it: three old parts and two new ones leave two. `total` is only logged and is not
// compared with the parts here, so the caller must pass their true sum.
Result<void> replace_splits(db::WriteScope& scope, std::int64_t person_id, std::int64_t transaction_id,
    std::span<const SplitInput> parts, std::int64_t total)
{
    auto& connection = scope.connection();
    TRY(transaction_split_repo::delete_splits(connection, transaction_id));
    for (const SplitInput& part : parts)
        TRY(transaction_split_repo::insert_split(connection, transaction_id, part.category_id, part.amount, part.note));
    // The log holds the number of parts and their total, not the single amounts or categories.
    // Parts of 6000 and 4000 are recorded as count 2 and total 10000.
    nlohmann::json change = {
        { "count", parts.size() },
        { "op", "set" },
        { "total", total },
        { "transaction_id", transaction_id },
    };
    return audit_repo::log(connection,
        AuditEntry { .table = SPLITS_TABLE,
            .record_id = transaction_id,
            .action = AuditAction::Set,
            .new_values = json_value_to_string(change),
            .person_id = person_id });
}

}
