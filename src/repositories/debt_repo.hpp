#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

// A debt as the page creates it, and the create command's arguments: what a new row is written with. It starts
// active.
struct NewDebt {
    std::int64_t person_id;
    std::string name;
    std::int64_t original_amount;
    std::int64_t current_balance;
    // A percentage, 3.5 for 3.5 %.
    double interest_rate;
    std::optional<std::int64_t> minimum_payment;
    std::string start_date;
    std::optional<std::int64_t> category_id;
};

template <> struct record::Description<NewDebt> {
    using R = NewDebt;
    static constexpr std::string_view name = "NewDebt";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("name", &R::name),
        required("originalAmount", &R::original_amount), required("currentBalance", &R::current_balance),
        required("interestRate", &R::interest_rate), optional("minimumPayment", &R::minimum_payment),
        required("startDate", &R::start_date), optional("categoryId", &R::category_id));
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
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id),
        required("name", &R::name), required("original_amount", &R::original_amount),
        required("current_balance", &R::current_balance), required("interest_rate", &R::interest_rate),
        optional("minimum_payment", &R::minimum_payment), required("start_date", &R::start_date),
        optional("category_id", &R::category_id), required("is_active", &R::is_active));
};

// What a change of a debt writes, and the update command's arguments. The original amount, start date, category
// and profile stay as created.
struct DebtChange {
    std::int64_t id;
    std::string name;
    std::int64_t current_balance;
    double interest_rate;
    std::optional<std::int64_t> minimum_payment;
    bool is_active;
};

template <> struct record::Description<DebtChange> {
    using R = DebtChange;
    static constexpr std::string_view name = "DebtChange";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name),
        required("currentBalance", &R::current_balance), required("interestRate", &R::interest_rate),
        optional("minimumPayment", &R::minimum_payment), required("isActive", &R::is_active));
};

namespace debt_repo {

// The columns of a `Debt`, in its field order.
inline constexpr std::string_view DEBT_COLUMNS
    = "id, person_id, name, original_amount, current_balance, interest_rate, minimum_payment, start_date, "
      "category_id, is_active";

// The profile's active debts by name, in binary collation (upper case before lower case).
[[nodiscard]] Result<std::vector<Debt>> list_active(db::Connection& connection, std::int64_t person_id);
// Any debt by its id, active or not; none when no row has the id.
[[nodiscard]] Result<std::optional<Debt>> get(db::Connection& connection, std::int64_t id);
// Checks nothing: the table's constraints refuse impossible amounts and unknown profiles or categories.
[[nodiscard]] Result<std::int64_t> insert(db::Connection& connection, const NewDebt& debt);
// Answers the number of changed rows (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> update(db::Connection& connection, const DebtChange& change);

}
