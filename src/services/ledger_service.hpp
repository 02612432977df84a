#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "repositories/ledger_totals_repo.hpp"

// The ledger's rules that go beyond one query: the manual duplicate check, the typical monthly amounts and their
// window, and moving every transaction of a counterparty to another category.
namespace ledger_service {

// The twelve full calendar months before the month of `today`: from the first day of the same month a year
// earlier up to, not including, the first day of this month.
struct MonthWindow {
    std::string period_start;
    std::string period_end;
    std::int64_t months;
};

MonthWindow typical_monthly_window(std::chrono::year_month_day today);

// The profile's transactions with the same amount and flow type booked within three days of `date` (a
// "YYYY-MM-DD" text), other than `exclude_id` and other than those clearly with another counterparty; the five
// nearest, nearest first. A date that does not parse finds nothing.
[[nodiscard]] Result<std::vector<ManualDuplicate>> find_manual_duplicates(db::Connection& connection,
    std::int64_t person_id, std::string_view date, std::int64_t amount, std::string_view flow_type,
    const std::optional<std::string>& counterparty, std::optional<std::int64_t> exclude_id);

// The payments a profile already booked by hand or through the recurring catch-up (no import hash), which a bank
// line of the same payment must not book again. A line stands for a booked payment by the rule of the manual
// duplicate check: the same amount and flow type, booked at most three days apart, and not clearly with another
// counterparty. Each booked payment stands for one line at most: the first line to take it.
class BookedPayments {
public:
    // The payments booked between three days before `first_date` and three days after `last_date` ("YYYY-MM-DD"),
    // on the account when one is given, else on any of the profile's accounts. Dates that do not parse load none.
    [[nodiscard]] static Result<BookedPayments> load(db::Connection& connection, std::int64_t person_id,
        std::optional<std::int64_t> account_id, std::string_view first_date, std::string_view last_date);
    // The same for every profile's payments on the account: a payment on a joint account is booked once, by any of
    // the profiles that have it.
    [[nodiscard]] static Result<BookedPayments> load_account(
        db::Connection& connection, std::int64_t account_id, std::string_view first_date, std::string_view last_date);

    // Holds afterwards what `load` over `first_date` to `last_date` holds, for the same profile and account: only
    // the days not read yet are read. Where the new days meet or overlap those read, what it held stays, taken or
    // not (a payment outside the new days is near none of their lines); otherwise it holds the new days' payments
    // alone. Dates that do not parse change nothing.
    [[nodiscard]] Result<void> reach(
        db::Connection& connection, std::string_view first_date, std::string_view last_date);

    // The nearest booked payment that the line stands for (of two as near, the one entered first), taken so that
    // no other line takes it; none when there is no such payment left.
    std::optional<std::int64_t> take(std::int64_t amount, std::string_view flow_type, std::string_view date,
        const std::optional<std::string>& counterparty);
    // Takes the payment of that id, when it holds it, so that no line takes it again.
    void take_id(std::int64_t id);

private:
    // A booked payment as a line is matched against it: its flow type by its number among the few there are, its
    // counterparty by where it begins in the payments' shared text and how long it is. A line
    // compares counterparties only with the few payments of its amount near its date, so a counterparty's key is
    // made when it is compared, never for the thousands of payments no line comes near.
    struct Payment {
        std::int64_t id;
        std::size_t counterparty_at;
        std::size_t counterparty_size;
        std::uint32_t flow_type;
        bool has_counterparty;
        bool taken = false;
    };
    // Where a payment stands among the others: its amount and date, and its id for two of one day.
    struct Place {
        std::int64_t amount;
        std::chrono::sys_days date;
        std::int64_t id;
        std::size_t payment;
    };
    // The booking days read, all included.
    struct Days {
        std::chrono::sys_days first;
        std::chrono::sys_days last;
    };

    // Adds the payments booked on `days`, which it has not read yet.
    Result<void> read(db::Connection& connection, Days days);
    // Puts the places in order and marks their amounts: at the first line after the days grew, the new ones only.
    void index();
    // The number of a flow type among those of the payments read; none when no payment has it.
    std::optional<std::uint32_t> flow_type_number(std::string_view flow_type) const;
    std::optional<std::string> key_of(const Payment& payment) const;

    // None: every profile's payments on the account.
    std::optional<std::int64_t> m_person_id;
    std::optional<std::int64_t> m_account_id;
    std::optional<Days> m_read;
    std::vector<Payment> m_payments;
    std::vector<std::string> m_flow_types;
    std::string m_counterparties;
    // In the order of amount, date and id, so that a line finds the few payments of its amount within its days: a
    // file holds thousands of lines, and its window as many booked payments.
    std::vector<Place> m_places;
    // A bit for every amount that a booked payment may have (the amount's low bits): a line of another amount,
    // as most lines are, is turned away by one look in a few kilobytes instead of a search of all the places.
    std::vector<std::uint64_t> m_amount_bits;
    // The places' amounts, each once and in order, and where the places of each begin, with where the last one's
    // end after them: a line's amount is searched among thousands of numbers in a few kilobytes, and its days among
    // the few places of its amount.
    std::vector<std::int64_t> m_amounts;
    std::vector<std::size_t> m_amount_places;
    // How many of the places, from the first, are in order and marked.
    std::size_t m_sorted = 0;
    bool m_indexed = false;
};

// Per category, the net amount of the effective dates in the window divided by its number of months (0 for a
// window of no months), and the number of months in which it is not 0. Categories that net to 0 in every month
// have no entry.
[[nodiscard]] Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(
    db::Connection& connection, std::int64_t person_id, const MonthWindow& window);
// The same over the window of `today`.
[[nodiscard]] Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today);

// Counts (with `count_only`) or moves the profile's transactions whose counterparty has the same matching key
// as `counterparty`, whose flow type is the new category's flow group and whose category is another one. The
// move is one write transaction with one audit row; it answers the number of rows changed. The caller tells the
// page when that number is above 0.
[[nodiscard]] Result<std::int64_t> bulk_recategorize_by_counterparty(db::Connection& connection, std::int64_t person_id,
    std::string_view counterparty, std::int64_t new_category_id, bool count_only);

// The write body of the move, run inside the caller's transaction: updates every id of the list and, when any
// row changed, writes the audit row.
[[nodiscard]] Result<std::int64_t> bulk_recategorize(db::WriteScope& scope, std::int64_t person_id,
    std::string_view counterparty, std::int64_t new_category_id, const std::vector<std::int64_t>& ids);

}
