/*
 * Carries out the operations on commitments: creating, changing and archiving them, linking
 * transactions to them as payments, reporting reserves and monthly deltas, and lowering budgets
 * that a commitment now covers. A writing operation changes its rows and logs them to the audit
 * trail inside one database transaction. Creating, updating and linking are each split in two: the
 * plain function makes the checks and hands over to its unchecked twin, which writes. Payment
 * operations start from transaction_facts, which settles that the transaction exists and belongs
 * to the profile. validate_input is a step of its own that neither create_commitment nor
 * update_commitment calls.
 */
#include "services/commitment_service.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/local_clock.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"
#include "repositories/budget_repo.hpp"
#include "repositories/transaction_split_repo.hpp"
#include "services/category_service.hpp"
#include "services/commitment_rules.hpp"

// Suggested options come first, then those whose term holds the date, then names in byte order.
// Two options equal in all three compare false both ways, so the stable sort leaves them in the
// order they were listed. A suggested option is in its period by construction, so the second test
// matters among the unsuggested ones.
bool compare_commitment_options(const CommitmentOption& a, const CommitmentOption& b)
{
    if (a.suggested != b.suggested)
        return a.suggested;
    if (a.in_period != b.in_period)
        return a.in_period;
    return a.name < b.name;
}

namespace commitment_service {

namespace {

const char* const STALE_LINK_MESSAGE
    = "This transaction's commitment link changed since you opened it. Refresh and review the current state.";

// An empty value is written as JSON null, so its key stays in the audit entry: a first link
// records from_commitment_id as null instead of leaving it out.
template <class T> nlohmann::json optional_json(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// These are the texts for which commitment_schedule::billing_step has a step. The two lists must
// change together: a period accepted here but unknown there would plan nothing and reserve 0
// without any error.
bool is_valid_period(std::string_view period)
{
    return period == "monthly" || period == "quarterly" || period == "yearly";
}

bool is_valid_allocation_mode(std::string_view mode)
{
    return mode == "spread" || mode == "cadence";
}

AppError commitment_not_found(std::int64_t id)
{
    return AppError::not_found(text::format("Commitment {} not found", id));
}

[[nodiscard]] Result<PeriodicCommitment> get_existing(db::Connection& connection, std::int64_t id)
{
    auto commitment = TRY(commitment_repo::get(connection, id));
    if (!commitment)
        return std::unexpected(commitment_not_found(id));
    return std::move(*commitment);
}

// Found whatever its state (paused or archived), but only for its own profile.
[[nodiscard]] Result<PeriodicCommitment> get_owned(db::Connection& connection, std::int64_t person_id, std::int64_t id)
{
    auto commitment = TRY(get_existing(connection, id));
    // Tested once the row is found, so an unknown id gives the not-found error and another
    // profile's commitment a validation error.
    if (commitment.person_id != person_id)
        return std::unexpected(AppError::validation("Commitment does not belong to this profile"));
    return commitment;
}

[[nodiscard]] Result<void> check_category(db::Connection& connection, std::int64_t person_id, std::int64_t category_id)
{
    return category_service::validate_category_for_flow(connection, person_id, category_id, std::nullopt);
}

// A commitment made from a recurring item plans the same bill: the item must be a live outflow item of the
// profile with the same category, amount and billing cycle, and not already have a live commitment.
[[nodiscard]] Result<void> check_recurring_item(
    db::Connection& connection, std::int64_t person_id, const CommitmentEntry& fields, std::int64_t recurring_item_id)
{
    auto item = TRY(commitment_repo::recurring_item_terms(connection, recurring_item_id, person_id));
    if (!item)
        return std::unexpected(AppError::validation("Recurring item not found for this profile"));
    if (item->flow_type != "outflow")
        return std::unexpected(AppError::validation("A commitment can only be created from an outflow recurring item"));
    if (item->category_id != fields.category_id)
        return std::unexpected(AppError::validation("Commitment category must match the recurring item"));
    if (item->amount != fields.amount)
        return std::unexpected(AppError::validation("Commitment amount must match the recurring item"));
    if (item->billing_cycle != fields.period)
        return std::unexpected(AppError::validation("Commitment period must match the recurring item's billing cycle"));
    // Asked last, when the terms are known to match, and answered with a conflict that carries the
    // existing commitment's id, so that the user can go to it.
    if (auto existing = TRY(commitment_repo::find_by_recurring_item(connection, recurring_item_id)))
        return std::unexpected(AppError::conflict(text::format(
            "This recurring item already has a commitment (#{}); open it to edit, or archive it first.", *existing)));
    return {};
}

// The refusals of a new link that the transaction itself decides, split before refund.
[[nodiscard]] Result<void> check_linkable(std::int64_t transaction_id, const TransactionFacts& facts)
{
    // transaction_commitment_state tests in this same order, so a transaction that is both split
    // and a refund is given the same reason in both places.
    if (facts.is_split)
        return std::unexpected(AppError::validation(text::format(
            "Transaction {} is split into categories and cannot be linked to a commitment", transaction_id)));
    if (facts.is_refund)
        return std::unexpected(AppError::validation(text::format(
            "Transaction {} is a refund — money back, not an obligation payment — and cannot be linked to a "
            "commitment",
            transaction_id)));
    return {};
}

// A screen that saw another link than the one stored now must refresh before it may change it.
[[nodiscard]] Result<void> check_expected_link(
    std::optional<std::int64_t> current, std::optional<std::int64_t> expected)
{
    // Two empty optionals are equal and an empty one differs from any id, so a screen that
    // expected no link is refused as well once a link exists.
    if (current != expected)
        return std::unexpected(AppError::conflict(STALE_LINK_MESSAGE));
    return {};
}

// What is left of a month's budget after the commitment's allocation is taken out, with 0 as the
// floor: 50000 less 12000 leaves 38000, while 5000 less 12000 leaves 0.
std::int64_t lowered_budget(std::int64_t existing, std::int64_t allocation)
{
    std::int64_t lowered = 0;
    // The builtin reports true when the difference does not fit 64 bits. Taking away a negative
    // allocation can only overflow upwards, so the result stops at the maximum; a positive one can
    // only overflow downwards, which the floor would turn into 0 anyway.
    if (__builtin_sub_overflow(existing, allocation, &lowered))
        lowered = allocation < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return std::max<std::int64_t>(lowered, 0);
}

// Gives a pointer into the caller's sums, so additions through it land there directly. Null means
// that the group has no place in the delta, and the caller must test for it; the empty text for a
// category without a known group ends up here too.
MonthSums* group_sums(MonthDeltaSums& sums, std::string_view group)
{
    if (group == "inflow")
        return &sums.income;
    if (group == "outflow")
        return &sums.expenses;
    if (group == "savings_transfer")
        return &sums.savings;
    return nullptr;
}

}

// The first rule broken decides the error, in the order below. Nothing is changed: the name is
// trimmed for this test alone and trimmed again when it is stored.
Result<void> validate_input(const CommitmentEntry& entry)
{
    if (text::trim_white_space(entry.name).empty())
        return std::unexpected(AppError::validation("Commitment name cannot be empty"));
    if (entry.amount <= 0)
        return std::unexpected(AppError::validation("Amount must be positive"));
    TRY(money::check_amount(entry.amount));
    if (!is_valid_period(entry.period))
        return std::unexpected(AppError::validation(text::format("Invalid period: {}", entry.period)));
    if (!is_valid_allocation_mode(entry.allocation_mode))
        return std::unexpected(
            AppError::validation(text::format("Invalid allocation mode: {}", entry.allocation_mode)));
    // Length is the whole test here. A text of ten characters that does not read as a date passes,
    // and the schedule then plans nothing for it.
    if (entry.start_date.size() < 10)
        return std::unexpected(AppError::validation("Invalid start date"));
    // Compared as text, which is date order for "YYYY-MM-DD". Equal dates pass, so a term of a
    // single day is allowed.
    if (entry.end_date && *entry.end_date < entry.start_date)
        return std::unexpected(AppError::validation("End date cannot be before start date"));
    return {};
}

// Guards new links and nothing else: set_payments asks only when the requested set gains a
// transaction, and unlink_transaction does not ask at all, so a paused or archived commitment can
// still lose payments.
Result<void> ensure_accepts_links(bool is_active, const std::optional<std::string>& deleted_at)
{
    if (!is_active || deleted_at)
        return std::unexpected(
            AppError::validation("This commitment is no longer active and cannot receive new payment links"));
    return {};
}

// Both checks run before the write transaction is opened, the category first. A commitment without
// a recurring item has no bill to be compared with and goes straight on.
Result<PeriodicCommitment> create_commitment(db::Connection& connection, NewCommitment commitment)
{
    TRY(check_category(connection, commitment.person_id, commitment.category_id));
    if (commitment.recurring_item_id)
        TRY(check_recurring_item(connection, commitment.person_id, commitment, *commitment.recurring_item_id));
    return create_commitment_unchecked(connection, std::move(commitment));
}

// Inserts and logs without looking at the category or the recurring item; the caller must have
// settled both.
Result<PeriodicCommitment> create_commitment_unchecked(db::Connection& connection, NewCommitment commitment)
{
    using Described = record::Description<NewCommitment>;
    // Trimmed ahead of the insert, so that the stored row and the audit entry carry the same name.
    commitment.name = text::trim_white_space(commitment.name);
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<PeriodicCommitment> {
        auto& c = scope.connection();
        auto id = TRY(commitment_repo::insert(c, commitment));
        // A creation also records the profile and the recurring item.
        TRY(audit_repo::log_creation(c, "periodic_commitments", id, commitment,
            std::tuple_cat(record::Description<CommitmentEntry>::bill, Described::owner, Described::link)));
        // Read back on the transaction's own connection, so the caller receives the row as stored,
        // with its new id.
        return found_or(commitment_repo::get(c, id), AppError::not_found("Commitment not found after insert"));
    });
}

Result<PeriodicCommitment> update_commitment(db::Connection& connection, CommitmentChange change)
{
    auto stored = TRY(get_existing(connection, change.id));
    // Has to come before the checks: the category check, the comparison of the bill and the later
    // write must all see the change as it stands after this call.
    record::keep_unsent(change, stored);
    TRY(check_category(connection, stored.person_id, change.category_id));
    // The same three fields that check_recurring_item compares when the commitment is created.
    // Holding them fixed keeps a linked commitment equal to the bill it was made from, while its
    // name, dates and allocation mode may still change.
    bool same_bill
        = change.category_id == stored.category_id && change.amount == stored.amount && change.period == stored.period;
    if (stored.recurring_item_id && !same_bill)
        return std::unexpected(AppError::validation("A recurring-linked commitment's category, amount and period "
                                                    "cannot be changed; archive it to unlink."));
    return update_commitment_unchecked(connection, std::move(change));
}

Result<PeriodicCommitment> update_commitment_unchecked(db::Connection& connection, CommitmentChange change)
{
    using Described = record::Description<CommitmentChange>;
    const std::int64_t id = change.id;
    change.name = text::trim_white_space(change.name);
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<PeriodicCommitment> {
        auto& c = scope.connection();
        auto changed = TRY(commitment_repo::update(c, change));
        // No changed row is reported as not found, and the audit entry is not reached.
        if (changed == 0)
            return std::unexpected(commitment_not_found(id));
        TRY(audit_repo::log(c,
            AuditEntry { .table = "periodic_commitments",
                .record_id = id,
                .action = AuditAction::Update,
                .new_values = audit_repo::values_of(
                    change, std::tuple_cat(record::Description<CommitmentEntry>::bill, Described::state)) }));
        return found_or(
            commitment_repo::get(c, id), AppError::not_found(text::format("Commitment {} not found after update", id)));
    });
}

// Archives the commitment and logs that as a delete. Its payment links are not touched here, so a
// transaction can still point to an archived commitment; transaction_commitment_state then shows
// it as not active.
Result<void> delete_commitment(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        if (TRY(commitment_repo::archive(c, id)) == 0)
            return std::unexpected(commitment_not_found(id));
        return audit_repo::log(
            c, AuditEntry { .table = "periodic_commitments", .record_id = id, .action = AuditAction::Delete });
    });
}

Result<std::vector<CommitmentAllocation>> allocations(
    db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    auto commitments = TRY(commitment_repo::list_active(connection, person_id));
    return commitment_schedule::allocation_schedule(commitments, year, SpreadRule::OwnMode);
}

Result<std::vector<CommitmentReserve>> reserves(db::Connection& connection, std::int64_t person_id)
{
    // The clock is read ahead of the loop, so that every commitment in the list is measured
    // against the same month and the same day.
    auto today = local_clock::today();
    auto year = static_cast<std::int32_t>(static_cast<int>(today.year()));
    auto month = static_cast<std::int32_t>(static_cast<unsigned>(today.month()));
    auto today_text = local_clock::today_text();
    auto commitments = TRY(commitment_repo::list_active(connection, person_id));
    std::vector<CommitmentReserve> result;
    result.reserve(commitments.size());
    for (const auto& commitment : commitments) {
        // The saved side includes the whole current month, even on its first day, while the paid
        // side stops at today. A yearly bill of 12000 running since January has saved 3000 in
        // March; if it was already paid in full, the balance is 3000 − 12000 = −9000. One failing
        // figure ends the whole list with its error.
        auto saved = TRY(commitment_schedule::accrued_reserve(commitment, year, month));
        auto paid = TRY(commitment_schedule::paid_to_date(connection, person_id, commitment, today_text));
        result.push_back(CommitmentReserve {
            .commitment_id = commitment.id,
            .saved = saved,
            .paid = paid.paid,
            .balance = TRY(money::subtract(saved, paid.paid)),
            .exact = paid.exact,
        });
    }
    return result;
}

// For each month, the planned shares minus the actual payments, added up by category group. A
// yearly bill of 12000 that runs all year and is paid in June gives +1000 in eleven months and
// −11000 in June, so the year comes to 0.
Result<MonthDeltaSums> month_delta_sums(db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    std::unordered_map<std::int64_t, std::string> groups;
    for (auto& [id, group] : TRY(commitment_repo::category_groups(connection, person_id)))
        groups.emplace(id, std::move(group));
    // The views point into the map's strings, so the map must not change once it is filled. An
    // unknown category gives an empty text, which group_sums answers with null.
    auto group_of = [&](std::int64_t category_id) -> std::string_view {
        auto found = groups.find(category_id);
        return found == groups.end() ? std::string_view() : std::string_view(found->second);
    };

    auto commitments = TRY(commitment_repo::list_active(connection, person_id));
    MonthDeltaSums sums;
    // Every commitment counts with its monthly share, whatever its mode: the delta compares an even reserve with
    // what was actually paid.
    for (const auto& entry : commitment_schedule::allocation_schedule(commitments, year, SpreadRule::ForceSpread)) {
        if (auto* target = group_sums(sums, group_of(entry.category_id))) {
            // Entries number their months from 1, the sums from 0.
            auto& slot = (*target)[static_cast<std::size_t>(entry.month - 1)];
            slot = TRY(money::add(slot, entry.amount));
        }
    }
    // Goes over the commitments again instead of their planned entries, because a linked payment
    // can be booked in a month for which nothing is planned, such as one after the term ended. The
    // group is looked up first, so a commitment outside the three groups costs no query.
    for (const auto& commitment : commitments) {
        auto* target = group_sums(sums, group_of(commitment.category_id));
        if (!target)
            continue;
        auto paid = TRY(commitment_schedule::monthly_actuals(connection, person_id, commitment, year));
        for (std::size_t slot = 0; slot < paid.size(); ++slot)
            (*target)[slot] = TRY(money::subtract((*target)[slot], paid[slot]));
    }
    return sums;
}

// The common gate of the payment operations. It tells an unknown transaction (not found) from
// another profile's (validation error), and adds the split flag, which takes a query of its own.
Result<TransactionFacts> transaction_facts(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id)
{
    auto row = TRY(commitment_payment_repo::transaction_facts_row(connection, transaction_id));
    if (!row)
        return std::unexpected(AppError::not_found(text::format("Transaction {} not found", transaction_id)));
    if (row->person_id != person_id)
        return std::unexpected(AppError::validation("Transaction belongs to another profile"));
    // A failing split test is reported rather than read as "not split": a split transaction must never gain a
    // link because a query could not be run.
    auto is_split = TRY(transaction_split_repo::query_has_splits(connection, transaction_id));
    return TransactionFacts { std::move(*row), is_split };
}

Result<std::vector<PaymentCandidate>> payment_candidates(
    db::Connection& connection, std::int64_t person_id, std::int64_t commitment_id)
{
    // The state is not looked at, so a paused or archived commitment gets its candidates too and
    // its existing payments can still be edited.
    auto commitment = TRY(get_owned(connection, person_id, commitment_id));
    return commitment_rules::payment_candidates(connection, person_id, commitment, local_clock::today_text());
}

// Replaces the commitment's whole set of links: what is linked now but missing from
// transaction_ids loses its link, and an empty list removes them all. With 1 and 2 linked and 2
// and 3 requested, 2 stays without being tested for linkability, 3 passes every test and 1 goes.
// The checks finish before the first write, so one refused id leaves the links as they were.
Result<void> set_payments(db::Connection& connection, std::int64_t person_id, std::int64_t commitment_id,
    const std::vector<std::int64_t>& transaction_ids, const std::vector<std::int64_t>& ignore_transaction_ids)
{
    auto commitment = TRY(get_owned(connection, person_id, commitment_id));
    // Serves twice: it finds repeated ids, which would be inserted and counted twice, and later
    // tells whether an id to be ignored is also to be linked.
    std::unordered_set<std::int64_t> requested;
    for (auto id : transaction_ids) {
        if (!requested.insert(id).second)
            return std::unexpected(AppError::validation(
                text::format("Transaction {} appears more than once in the requested payment set", id)));
    }

    auto linked = TRY(commitment_payment_repo::linked_transaction_ids(connection, commitment_id));
    std::unordered_set<std::int64_t> current(linked.begin(), linked.end());
    bool gains_link = false;
    for (auto id : transaction_ids) {
        // Loaded ahead of the shortcut below, so an id that does not exist or belongs to another
        // profile is refused even when it is already linked.
        auto facts = TRY(transaction_facts(connection, person_id, id));
        // A payment that is already linked may stay, whatever has become of it since.
        if (current.contains(id))
            continue;
        TRY(check_linkable(id, facts));
        auto other = TRY(commitment_payment_repo::commitment_of_transaction(connection, id));
        if (other && *other != commitment_id)
            return std::unexpected(AppError::validation(text::format("Transaction {} is already linked to another "
                                                                     "commitment — move it explicitly from the "
                                                                     "transaction's detail panel",
                id)));
        gains_link = true;
    }
    // Can only be decided after the loop. A request that merely keeps or drops payments is
    // accepted for a paused or archived commitment as well.
    if (gains_link)
        TRY(ensure_accepts_links(commitment.is_active, commitment.deleted_at));

    std::vector<std::pair<std::int64_t, std::optional<std::string>>> ignored;
    for (auto id : ignore_transaction_ids) {
        if (requested.contains(id))
            return std::unexpected(AppError::validation(text::format(
                "Transaction {} cannot be both linked and marked as never-auto-link in the same request", id)));
        // Existing and belonging to the profile is enough here; split transactions and refunds may
        // be put on the ignore list.
        auto facts = TRY(transaction_facts(connection, person_id, id));
        ignored.emplace_back(id, std::move(facts.import_hash));
    }

    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        // The old links go first, because the list that follows also holds the payments that stay,
        // and those are inserted afresh.
        TRY(commitment_payment_repo::delete_links_of_commitment(c, commitment_id));
        for (auto id : transaction_ids)
            TRY(commitment_payment_repo::insert_link(c, commitment_id, id));
        for (const auto& [id, import_hash] : ignored)
            TRY(commitment_payment_repo::insert_ignored(c, commitment_id, id, import_hash));
        // Records the complete new set, not the difference from the old one.
        nlohmann::json values = {
            { "commitment_id", commitment_id },
            { "count", transaction_ids.size() },
            { "ignored_transaction_ids", ignore_transaction_ids },
            { "transaction_ids", transaction_ids },
        };
        return audit_repo::log(c,
            AuditEntry { .table = "commitment_payments",
                .record_id = commitment_id,
                .action = AuditAction::Set,
                .new_values = json_value_to_string(values),
                .person_id = person_id });
    });
}

// Links one transaction or moves it from another commitment; true means that something changed.
// Unlike set_payments, it refuses a split transaction or a refund even when it is already linked
// to this very commitment. The expected link is left to the unchecked twin, which tests it inside
// the write transaction.
Result<bool> link_transaction(db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id,
    std::int64_t new_commitment_id, std::optional<std::int64_t> expected_current_commitment_id)
{
    auto facts = TRY(transaction_facts(connection, person_id, transaction_id));
    TRY(check_linkable(transaction_id, facts));
    auto commitment = TRY(get_owned(connection, person_id, new_commitment_id));
    TRY(ensure_accepts_links(commitment.is_active, commitment.deleted_at));
    // The ignore list is not consulted: it only keeps the automatic linking away, never the user.
    return link_transaction_unchecked(
        connection, person_id, transaction_id, new_commitment_id, expected_current_commitment_id);
}

Result<bool> link_transaction_unchecked(db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id,
    std::int64_t new_commitment_id, std::optional<std::int64_t> expected_current_commitment_id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<bool> {
        auto& c = scope.connection();
        // Read inside the transaction that also makes the change, so the link compared with the
        // expectation is the one being replaced.
        auto current = TRY(commitment_payment_repo::commitment_of_transaction(c, transaction_id));
        TRY(check_expected_link(current, expected_current_commitment_id));
        // Comes after the test for a stale screen: with 5 expected but 7 stored, asking for 7 is a
        // conflict, not a quiet "no change". When the link is already right, nothing is written or
        // logged.
        if (current == new_commitment_id)
            return false;
        // The old link is removed before the new one is added, so that the transaction pays one
        // commitment at a time. For a first link there is nothing to remove.
        TRY(commitment_payment_repo::delete_link_of_transaction(c, transaction_id));
        TRY(commitment_payment_repo::insert_link(c, new_commitment_id, transaction_id));
        nlohmann::json values = {
            { "from_commitment_id", optional_json(current) },
            { "op", "link_transaction" },
            { "to_commitment_id", new_commitment_id },
            { "transaction_id", transaction_id },
        };
        // Filed under the commitment that gains the payment; the one that loses it appears only as
        // from_commitment_id in the values.
        TRY(audit_repo::log(c,
            AuditEntry { .table = "commitment_payments",
                .record_id = new_commitment_id,
                .action = AuditAction::Set,
                .new_values = json_value_to_string(values),
                .person_id = person_id }));
        return true;
    });
}

Result<void> unlink_transaction(db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id,
    std::int64_t expected_commitment_id, bool ignore)
{
    // Needed for the ownership test and for the import hash that goes on the ignore list. Whether
    // the transaction is split or a refund is not asked, so a link made before it became either
    // can be removed.
    auto facts = TRY(transaction_facts(connection, person_id, transaction_id));
    // Neither the commitment's profile nor its state matters: a link can always be taken away again.
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        auto current = TRY(commitment_payment_repo::commitment_of_transaction(c, transaction_id));
        // The expected id is never empty here, so a transaction that has no link any more ends in
        // the conflict instead of a silent success.
        TRY(check_expected_link(current, expected_commitment_id));
        TRY(commitment_payment_repo::delete_link(c, expected_commitment_id, transaction_id));
        // Puts the pair on the list that the automatic linking respects; without it, that rule
        // would not keep the two apart.
        if (ignore)
            TRY(commitment_payment_repo::insert_ignored(c, expected_commitment_id, transaction_id, facts.import_hash));
        nlohmann::json values = {
            { "ignore", ignore },
            { "op", "unlink_transaction" },
            { "transaction_id", transaction_id },
        };
        return audit_repo::log(c,
            AuditEntry { .table = "commitment_payments",
                .record_id = expected_commitment_id,
                .action = AuditAction::Delete,
                .new_values = json_value_to_string(values),
                .person_id = person_id });
    });
}

// Offers the commitment for a transaction, or gives none when the category differs or the date is
// too far from the term. Neither case is an error.
std::optional<CommitmentOption> build_commitment_option(const PeriodicCommitment& commitment, std::string_view date,
    std::int64_t amount, std::int64_t account_id, std::int64_t category_id, std::string_view today)
{
    if (commitment.category_id != category_id)
        return std::nullopt;
    // A term from 2025-03-01 to 2025-03-31 accepts dates from 2024-12-31 to 2025-05-30. An open
    // term reaches 60 days past today.
    auto window = commitment_rules::window_around_term(
        commitment.start_date, commitment.end_date, today, commitment_rules::PAYMENT_WINDOW_DAYS);
    if (!window.contains(date))
        return std::nullopt;
    // The window is wider than the term, so an option can be offered without being in its period.
    // A suggestion needs both the term and the amount: for a bill of 10000, that is 8500 to 11500.
    // An account other than the commitment's is flagged but does not rule the option out, and a
    // commitment that names no account never mismatches.
    bool in_period = commitment_rules::is_in_period(commitment, date);
    return CommitmentOption {
        .commitment_id = commitment.id,
        .name = commitment.name,
        .category_id = commitment.category_id,
        .amount = commitment.amount,
        .period = commitment.period,
        .start_date = commitment.start_date,
        .end_date = commitment.end_date,
        .in_period = in_period,
        .suggested = in_period && commitment_rules::amount_band(commitment.amount).contains(amount),
        .account_mismatch = commitment.account_id && *commitment.account_id != account_id,
    };
}

// Collects what the detail panel needs: the current link, the reason why no new link is possible,
// and otherwise the sorted options. A blocked transaction still reports its current link, but its
// options stay empty.
Result<TransactionCommitmentState> transaction_commitment_state(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id)
{
    auto facts = TRY(transaction_facts(connection, person_id, transaction_id));
    TransactionCommitmentState state;
    if (auto linked_id = TRY(commitment_payment_repo::commitment_of_transaction(connection, transaction_id))) {
        // Looked up by id alone, so a paused or archived commitment is shown as well. If no row is
        // found, the transaction appears as not linked.
        if (auto linked = TRY(commitment_repo::get(connection, *linked_id))) {
            state.current = LinkedCommitment {
                .commitment_id = linked->id,
                .name = linked->name,
                .category_id = linked->category_id,
                .amount = linked->amount,
                .period = linked->period,
                .is_active = linked->is_active && !linked->deleted_at,
                .auto_link = linked->auto_link,
            };
        }
    }
    if (facts.is_split) {
        state.blocked_reason = "split_parent";
        return state;
    }
    if (facts.is_refund) {
        state.blocked_reason = "refund";
        return state;
    }
    auto today = local_clock::today_text();
    // The commitment already linked is not filtered out, so it can appear among the options too.
    for (const auto& commitment : TRY(commitment_repo::list_active(connection, person_id))) {
        auto option
            = build_commitment_option(commitment, facts.date, facts.amount, facts.account_id, facts.category_id, today);
        if (option)
            state.options.push_back(std::move(*option));
    }
    std::ranges::stable_sort(state.options, compare_commitment_options);
    return state;
}

// Finds the months of one year in which the commitment plans something and its category already
// has a positive budget, so that the same money may be planned twice. A paused or archived
// commitment has no schedule and therefore no overlaps.
Result<std::vector<BudgetOverlap>> check_overlaps(
    db::Connection& connection, std::int64_t person_id, std::int64_t commitment_id, std::int32_t year)
{
    auto commitment = TRY(get_owned(connection, person_id, commitment_id));
    std::vector<BudgetOverlap> overlaps;
    for (const auto& entry : commitment_schedule::allocation_schedule({ commitment }, year, SpreadRule::OwnMode)) {
        // Three outcomes are kept apart: no budget row means no overlap, any other failure ends
        // the call through the TRY below, and an empty or non-positive amount is skipped.
        auto planned = budget_repo::planned_amount(connection, person_id, commitment.category_id, year, entry.month);
        if (!planned && planned.error().is_no_rows())
            continue;
        auto existing = TRY(std::move(planned));
        if (!existing || *existing <= 0)
            continue;
        // A locked month is listed with its flag instead of being left out, since apply_conversion
        // will pass over it.
        overlaps.push_back(BudgetOverlap {
            .year = year,
            .month = entry.month,
            .existing_manual = *existing,
            .commitment_alloc = entry.amount,
            .is_locked = TRY(budget_repo::is_month_locked(connection, person_id, year, entry.month)),
        });
    }
    return overlaps;
}

// Lowers the category's budget by the given allocation in each month marked "convert". The months
// returned are those actually written, so a caller can tell which were passed over. The allocation
// is taken as sent, not worked out again, and each run starts from the stored budget: 50000 with
// 12000 becomes 38000, and a second run makes it 26000.
Result<std::vector<ConvertedMonth>> apply_conversion(db::Connection& connection, std::int64_t person_id,
    std::int64_t category_id, const std::vector<ConversionAction>& conversions)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<std::vector<ConvertedMonth>> {
        auto& c = scope.connection();
        std::vector<ConvertedMonth> converted;
        for (const auto& conversion : conversions) {
            if (conversion.action != "convert")
                continue;
            // A locked month keeps its plan; that is the lock's purpose, not a failure of the conversion.
            if (TRY(budget_repo::is_month_locked(c, person_id, conversion.year, conversion.month)))
                continue;
            auto planned = budget_repo::planned_amount(c, person_id, category_id, conversion.year, conversion.month);
            if (!planned && !planned.error().is_no_rows())
                return std::unexpected(planned.error());
            // A missing row and an empty amount both count as 0. With a positive allocation the
            // lowered budget is then 0 too, and the month is still written, logged and returned.
            std::int64_t existing = planned ? planned->value_or(0) : 0;
            auto lowered = lowered_budget(existing, conversion.commitment_alloc);
            TRY(budget_repo::upsert_planned_amount(c,
                NewBudget { .person_id = person_id,
                    .category_id = category_id,
                    .year = conversion.year,
                    .month = conversion.month,
                    .planned_amount = lowered }));
            nlohmann::json old_values = { { "planned_amount", existing } };
            nlohmann::json new_values = {
                { "commitment_alloc", conversion.commitment_alloc },
                { "op", "cv1_convert" },
                { "planned_amount", lowered },
            };
            TRY(audit_repo::log(c,
                AuditEntry { .table = "budgets",
                    .record_id = 0,
                    .action = AuditAction::Update,
                    .old_values = json_value_to_string(old_values),
                    .new_values = json_value_to_string(new_values),
                    .person_id = person_id }));
            converted.push_back(ConvertedMonth { .year = conversion.year, .month = conversion.month });
        }
        return converted;
    });
}

}
