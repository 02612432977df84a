#include "services/bank_layout.hpp"

#include "services/bank_reading.hpp"

// ING's current-account download ("Af-/bijschrijvingen"), in Dutch or in English: "Datum", "Naam / Omschrijving",
// "Rekening", "Tegenrekening", "Code", "Af Bij", "Bedrag (EUR)", "Mutatiesoort", "Mededelingen" and, in newer
// downloads, "Saldo na mutatie" and "Tag". The amount is written without a sign; "Af Bij" gives the direction.
namespace bank_statement {

using namespace reading;

namespace {

constexpr std::size_t LEAST_FIELDS = 7;

bool recognises_ing_current(const HeaderLine& header)
{
    std::string_view text = header.lower;
    if ((contains(text, "af bij") || contains(text, "debit")) && contains(text, "bedrag") && contains(text, "naam"))
        return true;
    return contains(text, "name / description") && contains(text, "debit/credit") && contains(text, "amount");
}

// The party of the notes' "Naam:" (or "Name:") tag, up to their "Description:" (or "Omschrijving:") tag.
std::optional<std::string> named_party(std::string_view notes)
{
    auto tag = notes.find("Naam:");
    if (tag == std::string_view::npos)
        tag = notes.find("Name:");
    if (tag == std::string_view::npos)
        return std::nullopt;
    std::string_view after = notes.substr(tag + 5);
    auto end = after.find("Description:");
    if (end == std::string_view::npos)
        end = after.find("Omschrijving:");
    return present_if_not_empty(text::trim_white_space(after.substr(0, end)));
}

ParsedRow read_ing_row(const Fields& fields)
{
    ParsedRow row;
    std::string date = remove_quotes(fields[0]);
    row.parsed_date = eight_digit_date(without(date, " "));
    row.raw_date = std::move(date);
    std::string amount = remove_quotes(fields[6]);
    row.amount = parse_amount(amount);
    row.raw_amount = std::move(amount);

    std::string direction = to_lower(trimmed(remove_quotes(fields[5])));
    row.is_inflow = direction == "credit" || direction == "bij";

    if (fields.size() >= 9)
        row.description = remove_quotes(fields[8]);
    else if (fields.size() == 8)
        row.description = remove_quotes(fields[7]);

    if (row.description)
        row.counterparty = named_party(*row.description);
    if (!row.counterparty)
        row.counterparty = present_if_not_empty(trimmed(remove_quotes(fields[1])));

    row.counter_account = column_value(fields, 3);
    if (fields.size() >= 9)
        row.mutation_type = column_value(fields, 7);
    return row;
}

}

const BankLayout ING_CURRENT_ACCOUNT {
    .name = "ing_current_account",
    .kind = BankKind::Ing,
    .first_line = FirstLine::Header,
    .recognises = recognises_ing_current,
    .split = FieldSplit::Csv,
    .least_fields = LEAST_FIELDS,
    .read_row = read_ing_row,
    .hash = import_hash,
    .own_account_column = 2,
};

std::optional<ParsedRow> parse_ing_row(const Fields& fields)
{
    if (fields.size() < LEAST_FIELDS)
        return std::nullopt;
    return read_ing_row(fields);
}

}
