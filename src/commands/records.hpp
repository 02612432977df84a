#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/args.hpp"
#include "services/argument_records.hpp"

// How the argument records are read from the page's JSON: by snake_case field name, or by position.

template <> struct record::Description<CreateTransactionCmd> {
    using R = CreateTransactionCmd;
    static constexpr std::string_view name = "CreateTransactionCmd";
    static constexpr auto fields = std::make_tuple(required("person_id", &R::person_id),
        required("account_id", &R::account_id), optional("destination_account_id", &R::destination_account_id),
        required("date", &R::date), required("flow_type", &R::flow_type), required("category_id", &R::category_id),
        required("amount", &R::amount), optional("description", &R::description),
        optional("counterparty", &R::counterparty), false_if_absent("is_refund", &R::is_refund),
        false_if_absent("allow_before_start", &R::allow_before_start));
};

template <> struct record::Description<UpdateTransactionCmd> {
    using R = UpdateTransactionCmd;
    static constexpr std::string_view name = "UpdateTransactionCmd";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("account_id", &R::account_id),
        required("date", &R::date), required("flow_type", &R::flow_type), required("category_id", &R::category_id),
        required("amount", &R::amount), optional("description", &R::description),
        optional("destination_account_id", &R::destination_account_id), optional("counterparty", &R::counterparty),
        false_if_absent("is_refund", &R::is_refund), false_if_absent("allow_before_start", &R::allow_before_start));
};

template <> struct record::Description<SplitInput> {
    using R = SplitInput;
    static constexpr std::string_view name = "SplitInput";
    static constexpr auto fields = std::make_tuple(
        required("category_id", &R::category_id), required("amount", &R::amount), optional("note", &R::note));
};

template <> struct record::Description<StagedRowPatch> {
    using R = StagedRowPatch;
    static constexpr std::string_view name = "StagedRowPatch";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("flow_type", &R::flow_type),
        optional("category_id", &R::category_id), required("is_confirmed", &R::is_confirmed),
        required("is_refund", &R::is_refund));
};

template <> struct record::Description<ConfirmedItem> {
    using R = ConfirmedItem;
    static constexpr std::string_view name = "ConfirmedItem";
    static constexpr auto fields
        = std::make_tuple(required("recurring_id", &R::recurring_id), required("period", &R::period),
            required("name", &R::name), required("amount", &R::amount), required("category_id", &R::category_id),
            required("account_id", &R::account_id), required("flow_type", &R::flow_type), required("date", &R::date),
            required("effective_date", &R::effective_date));
};

template <> struct record::Description<ConversionAction> {
    using R = ConversionAction;
    static constexpr std::string_view name = "ConversionAction";
    static constexpr auto fields = std::make_tuple(required("year", &R::year), required("month", &R::month),
        required("action", &R::action), required("commitment_alloc", &R::commitment_alloc));
};
