#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// What one profile paid of a month's shared costs, what it should have paid, and the difference. A positive
// balance means the profile paid more than its share.
struct PersonBalance {
    std::int64_t person_id;
    std::string person_name;
    std::int64_t total_paid;
    std::int64_t fair_share;
    std::int64_t balance;
};

template <> struct record::Description<PersonBalance> {
    using R = PersonBalance;
    static constexpr std::string_view name = "PersonBalance";
    static constexpr auto fields = std::make_tuple(required("person_id", &R::person_id),
        required("person_name", &R::person_name), required("total_paid", &R::total_paid),
        required("fair_share", &R::fair_share), required("balance", &R::balance));
};

// The part of one counted row that falls to one of the profiles sharing it.
struct PersonShare {
    std::int64_t person_id;
    std::int64_t share;
};

template <> struct record::Description<PersonShare> {
    using R = PersonShare;
    static constexpr std::string_view name = "PersonShare";
    static constexpr auto fields = std::make_tuple(required("person_id", &R::person_id), required("share", &R::share));
};

// One counted row of the month with the part of it that falls to the payer and the part left to the others.
struct SettlementItem {
    std::int64_t transaction_id;
    std::string date;
    std::optional<std::string> description;
    std::string category_name;
    std::int64_t payer_person_id;
    std::string payer_name;
    std::int64_t full_amount;
    double split_ratio;
    std::int64_t payer_share;
    std::int64_t other_share;
    // The joint account the row was paid from, when two or more profiles have it in their budget; null for a row
    // on an account of the payer's own. Such a row settles no one.
    std::optional<std::string> paid_from_account;
    std::optional<std::string> counterparty;
    // What each profile sharing the row bears of it, in whole cents that add up to the row, in profile order; the
    // payer's is `payer_share`. A profile that does not share the row is not listed.
    std::vector<PersonShare> shares;
};

template <> struct record::Description<SettlementItem> {
    using R = SettlementItem;
    static constexpr std::string_view name = "SettlementItem";
    static constexpr auto fields = std::make_tuple(required("transaction_id", &R::transaction_id),
        required("date", &R::date), optional("description", &R::description),
        required("category_name", &R::category_name), required("payer_person_id", &R::payer_person_id),
        required("payer_name", &R::payer_name), required("full_amount", &R::full_amount),
        required("split_ratio", &R::split_ratio), required("payer_share", &R::payer_share),
        required("other_share", &R::other_share), optional("paid_from_account", &R::paid_from_account),
        optional("counterparty", &R::counterparty), required("shares", &R::shares));
};

// The settlement of the costs in shared categories between all profiles of the household, per budget month.
// It only reads.
namespace settlement_service {

// Cents from a product in double precision: rounded half away from zero, beyond the 64-bit range the nearest
// end of it, not a number 0.
std::int64_t round_to_cents(double value);

// Whole cents for shares that add up to `total`: each share rounded down, and the cents left over given one by
// one to the largest remainders, the earlier share first where remainders are equal.
std::vector<std::int64_t> apportion(const std::vector<double>& shares, std::int64_t total);

// One entry per profile, primary first, then by id; a profile that paid nothing is listed too. Only rows paid from
// a profile's own accounts count: what a joint account paid came from everyone's pot.
[[nodiscard]] Result<std::vector<PersonBalance>> person_balances(
    db::Connection& connection, std::int32_t year, std::int32_t month);
// The counted rows of the month, latest booking date first. The copies that the profiles linked to a joint account
// hold of one bank line are one item.
[[nodiscard]] Result<std::vector<SettlementItem>> settlement_items(
    db::Connection& connection, std::int32_t year, std::int32_t month);

}
