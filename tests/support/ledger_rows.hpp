#pragma once

#include <cstdint>
#include <string>

#include "repositories/transaction_repo.hpp"

// A hand-entered transaction for a test's set-up: the booking's own fields, with no destination, description,
// recurrence, import data or counterparty, and no refund (the record's defaults). A test sets the few others it is
// about on the result.
inline NewTransaction entered_transaction(std::int64_t person, std::int64_t account, std::string date,
    std::string effective_date, std::string flow_type, std::int64_t category, std::int64_t amount)
{
    return NewTransaction {
        TransactionOrigin { .person_id = person, .effective_date = std::move(effective_date) },
        TransactionEntry { .account_id = account,
            .date = std::move(date),
            .flow_type = std::move(flow_type),
            .category_id = category,
            .amount = amount },
    };
}

// The first day of a "YYYY-MM-DD" date's month, the effective date of an outflow booked that day.
inline std::string first_of_month_text(const std::string& date)
{
    return date.substr(0, 8) + "01";
}
