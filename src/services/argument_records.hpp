#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "repositories/transaction_repo.hpp"

// The structured values the page sends inside command arguments. Field names are snake_case, unlike the
// camelCase argument keys around them; whether the values make sense is for the services to decide.

// A new transaction: the profile it is for, the entry as the person made it, and whether a date before the ledger's
// start year is meant.
struct CreateTransactionCmd : TransactionEntry {
    std::int64_t person_id;
    bool allow_before_start;
};

// A change of a transaction, found by its id: there is no profile, because a change never moves a row to another.
// Every field of the entry is written as sent, a missing description, destination or counterparty clearing the
// stored one, as the page has always sent all of them; a field the page may leave out is kept-if-absent
// (`record::kept_if_absent`), so that a caller that does not send it keeps it.
struct UpdateTransactionCmd : TransactionEntry {
    std::int64_t id;
    bool allow_before_start;
    record::Unsent unsent;
};

// Both carry a transaction's entry, each in the order the page has always sent it (see its description). They are
// described beside the records, since the service keeps what a change leaves out by the description.
template <> struct record::Description<CreateTransactionCmd> {
    using R = CreateTransactionCmd;
    using Entry = Description<TransactionEntry>;
    static constexpr std::string_view name = "CreateTransactionCmd";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("person_id", &R::person_id)), Entry::account,
        Entry::destination, Entry::date, Entry::booking, Entry::details,
        std::make_tuple(false_if_absent("allow_before_start", &R::allow_before_start)));
};

template <> struct record::Description<UpdateTransactionCmd> {
    using R = UpdateTransactionCmd;
    using Entry = Description<TransactionEntry>;
    static constexpr std::string_view name = "UpdateTransactionCmd";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), Entry::account, Entry::date,
        Entry::booking, Entry::destination, Entry::details,
        std::make_tuple(false_if_absent("allow_before_start", &R::allow_before_start)));
    static constexpr auto unsent = &R::unsent;
};

struct SplitInput {
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> note;
};

struct StagedRowPatch {
    std::int64_t id;
    std::string flow_type;
    std::optional<std::int64_t> category_id;
    bool is_confirmed;
    bool is_refund;
};

struct ConfirmedItem {
    std::int64_t recurring_id;
    std::string period;
    std::string name;
    std::int64_t amount;
    std::int64_t category_id;
    std::int64_t account_id;
    std::string flow_type;
    std::string date;
    std::string effective_date;
};

// One month of a conversion as the planner decided it: only the action "convert" lowers the month's manual
// budget by the commitment's allocation.
struct ConversionAction {
    std::int32_t year;
    std::int32_t month;
    std::string action;
    std::int64_t commitment_alloc;
};
