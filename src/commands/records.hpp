/*
 * Describes records of the service layer to the JSON reader, which keeps the JSON form out of the
 * services' own header. Argument records that hold lists of these, such as the confirmed items of
 * a catch-up, are read through the descriptions here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/args.hpp"
#include "services/argument_records.hpp"

// How the argument records are read from the page's JSON: by snake_case field name, or by position.

template <> struct record::Description<SplitInput> {
    using R = SplitInput;
    static constexpr std::string_view name = "SplitInput";
    // By position the order of these entries counts: a split that starts with 7, 1250 is amount
    // 1250 in category 7, and swapping the first two entries would turn that round.
    static constexpr auto fields = std::make_tuple(
        required("category_id", &R::category_id), required("amount", &R::amount), optional("note", &R::note));
};

template <> struct record::Description<StagedRowPatch> {
    using R = StagedRowPatch;
    static constexpr std::string_view name = "StagedRowPatch";
    // Both flags must be given in each patch, so leaving one out cannot mean "unchanged".
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("flow_type", &R::flow_type),
        optional("category_id", &R::category_id), required("is_confirmed", &R::is_confirmed),
        required("is_refund", &R::is_refund));
};

template <> struct record::Description<ConfirmedItem> {
    using R = ConfirmedItem;
    static constexpr std::string_view name = "ConfirmedItem";
    // Nothing is optional: an item that lacks its effective_date is refused on reading.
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
