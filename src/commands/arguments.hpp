/*
 * Pairs plain argument structs with descriptions that tie each JSON key of the page to a struct
 * member. The record reader walks a description's field tuple, reads each value by its member's
 * type and stores it through the member pointer, so a struct and its description must change
 * together. Reading settles only the JSON shape; whether an id exists or a month is real is left
 * to the command.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record.hpp"

// Argument records that many commands share: the same keys of the same kinds. A command whose arguments are
// its own declares its record beside its function.
namespace commands {

struct PersonArgs {
    std::int64_t person_id;
};

struct IdArgs {
    std::int64_t id;
};

struct AccountArgs {
    std::int64_t account_id;
};

struct TransactionArgs {
    std::int64_t transaction_id;
};

// The id is text here, unlike the numeric ids of the other records, and the record owns its own
// copy of it.
struct BatchArgs {
    std::string batch_id;
};

struct YearMonthArgs {
    // Both must be JSON integers that fit 32 bits: 2147483648 is refused while reading, but month
    // 13 reads without error.
    std::int32_t year;
    std::int32_t month;
};

struct PersonYearArgs {
    std::int64_t person_id;
    std::int32_t year;
};

struct PersonYearMonthArgs {
    std::int64_t person_id;
    std::int32_t year;
    std::int32_t month;
};

// A record of the profile that owns it, by its id.
struct PersonItemArgs {
    std::int64_t person_id;
    std::int64_t id;
};

struct PersonTransactionArgs {
    std::int64_t person_id;
    std::int64_t transaction_id;
};

}

// The specialization stands outside commands because it has to be declared in record or a
// namespace enclosing it. As a member of record it finds required without a qualifier.
template <> struct record::Description<commands::PersonArgs> {
    using R = commands::PersonArgs;
    // record_expectation puts this after "struct " in rejection texts, so renaming it changes what
    // the page is told.
    static constexpr std::string_view name = "PersonArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id));
};

template <> struct record::Description<commands::IdArgs> {
    using R = commands::IdArgs;
    static constexpr std::string_view name = "IdArgs";
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

template <> struct record::Description<commands::AccountArgs> {
    using R = commands::AccountArgs;
    static constexpr std::string_view name = "AccountArgs";
    static constexpr auto fields = std::make_tuple(required("accountId", &R::account_id));
};

template <> struct record::Description<commands::TransactionArgs> {
    using R = commands::TransactionArgs;
    static constexpr std::string_view name = "TransactionArgs";
    static constexpr auto fields = std::make_tuple(required("transactionId", &R::transaction_id));
};

template <> struct record::Description<commands::BatchArgs> {
    using R = commands::BatchArgs;
    static constexpr std::string_view name = "BatchArgs";
    static constexpr auto fields = std::make_tuple(required("batchId", &R::batch_id));
};

template <> struct record::Description<commands::YearMonthArgs> {
    using R = commands::YearMonthArgs;
    static constexpr std::string_view name = "YearMonthArgs";
    static constexpr auto fields = std::make_tuple(required("year", &R::year), required("month", &R::month));
};

template <> struct record::Description<commands::PersonYearArgs> {
    using R = commands::PersonYearArgs;
    static constexpr std::string_view name = "PersonYearArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("year", &R::year));
};

template <> struct record::Description<commands::PersonYearMonthArgs> {
    using R = commands::PersonYearMonthArgs;
    static constexpr std::string_view name = "PersonYearMonthArgs";
    // The tuple order counts when the record is given as an array: [7, 2024, 3] reads as person 7,
    // year 2024, month 3. As an object, the keys decide and their order does not matter.
    static constexpr auto fields = std::make_tuple(
        required("personId", &R::person_id), required("year", &R::year), required("month", &R::month));
};

template <> struct record::Description<commands::PersonItemArgs> {
    using R = commands::PersonItemArgs;
    static constexpr std::string_view name = "PersonItemArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("id", &R::id));
};

template <> struct record::Description<commands::PersonTransactionArgs> {
    using R = commands::PersonTransactionArgs;
    static constexpr std::string_view name = "PersonTransactionArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("transactionId", &R::transaction_id));
};
