#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

// What a person keeps up to date on a debt: the values its creation sets and every change writes. Each field is
// stored and written under its name; the page sends it under the key beside it. The terms are described in the
// pieces the records that carry them place.
struct DebtTerms {
    std::string name;
    std::int64_t current_balance;
    // A percentage, 3.5 for 3.5 %.
    double interest_rate;
    std::optional<std::int64_t> minimum_payment;
};

template <> struct record::Description<DebtTerms> {
    using R = DebtTerms;
    static constexpr std::string_view name = "DebtTerms";
    static constexpr auto title = std::make_tuple(required("name", &R::name));
    static constexpr auto balance
        = std::make_tuple(required("current_balance", &R::current_balance).sent_as("currentBalance"),
            required("interest_rate", &R::interest_rate).sent_as("interestRate"));
    static constexpr auto minimum
        = std::make_tuple(optional("minimum_payment", &R::minimum_payment).sent_as("minimumPayment"));
    static constexpr auto fields = std::tuple_cat(title, balance, minimum);
};

// A debt as the page creates it, and the create command's arguments: what a new row is written with. It starts
// active. The original amount, start date, category and profile stay as created.
struct NewDebt : DebtTerms {
    std::int64_t person_id;
    std::int64_t original_amount;
    std::string start_date;
    std::optional<std::int64_t> category_id;
};

template <> struct record::Description<NewDebt> {
    using R = NewDebt;
    using Terms = Description<DebtTerms>;
    static constexpr std::string_view name = "NewDebt";
    // What the creation of a debt records in the audit log.
    static constexpr auto recorded = std::tuple_cat(
        std::make_tuple(required("person_id", &R::person_id).sent_as("personId")), Terms::title,
        std::make_tuple(required("original_amount", &R::original_amount).sent_as("originalAmount")), Terms::balance);
    static constexpr auto fields = std::tuple_cat(recorded, Terms::minimum,
        std::make_tuple(required("start_date", &R::start_date).sent_as("startDate"),
            optional("category_id", &R::category_id).sent_as("categoryId")));
};

// A debt the user keeps by hand (a loan, credit): the values it was created with, its id and whether it is still
// active. Nothing derives its balance from transactions.
struct Debt : NewDebt {
    std::int64_t id;
    bool is_active;
};

template <> struct record::Description<Debt> {
    using R = Debt;
    static constexpr std::string_view name = "Debt";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<NewDebt>::fields,
        std::make_tuple(required("is_active", &R::is_active)));
};

// What a change of a debt writes, and the update command's arguments: the terms and whether it is still active.
struct DebtChange : DebtTerms {
    std::int64_t id;
    bool is_active;
};

template <> struct record::Description<DebtChange> {
    using R = DebtChange;
    using Terms = Description<DebtTerms>;
    static constexpr std::string_view name = "DebtChange";
    static constexpr auto state = std::make_tuple(required("is_active", &R::is_active).sent_as("isActive"));
    // What a change of a debt records in the audit log.
    static constexpr auto recorded = std::tuple_cat(Terms::title, Terms::balance, state);
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), Terms::fields, state);
};

namespace debt_repo {

// The profile's active debts by name, in binary collation (upper case before lower case).
[[nodiscard]] Result<std::vector<Debt>> list_active(db::Connection& connection, std::int64_t person_id);
// Any debt by its id, active or not; none when no row has the id.
[[nodiscard]] Result<std::optional<Debt>> get(db::Connection& connection, std::int64_t id);
// Checks nothing: the table's constraints refuse impossible amounts and unknown profiles or categories.
[[nodiscard]] Result<std::int64_t> insert(db::Connection& connection, const NewDebt& debt);
// Answers the number of changed rows (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> update(db::Connection& connection, const DebtChange& change);

}
