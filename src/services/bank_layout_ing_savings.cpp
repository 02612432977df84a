#include "services/bank_layout.hpp"

#include "services/bank_reading.hpp"

// ING's savings download: "Datum", "Omschrijving", "Rekening", "Rekening naam", "Tegenrekening", "Af Bij",
// "Bedrag", "Valuta", "Mutatiesoort", "Mededelingen", "Saldo na mutatie" (in English "Date", "Description",
// "Account", "Account name", "Counterparty", "Debit/credit", "Amount", "Currency", "Transaction type",
// "Notifications", "Resulting balance"), quoted or not. Dates are written "YYYY-MM-DD" (or as eight digits), the
// amount without a sign and with a decimal comma.
namespace bank_statement {

using namespace reading;

namespace {

constexpr std::size_t LEAST_FIELDS = 7;

bool recognises_ing_savings(const HeaderLine& header)
{
    std::string_view text = header.lower;
    if (contains(text, "rekening naam") && contains(text, "tegenrekening") && contains(text, "af bij")
        && contains(text, "bedrag"))
        return true;
    return contains(text, "account name") && contains(text, "counterparty") && contains(text, "debit/credit")
        && contains(text, "amount");
}

std::optional<std::string> savings_date(std::string_view text)
{
    std::string date = without(text, " ");
    if (auto eight = eight_digit_date(date))
        return eight;
    if (date.size() == 10 && date[4] == '-' && date[7] == '-' && all_ascii_digits(date.substr(0, 4))
        && all_ascii_digits(date.substr(5, 2)) && all_ascii_digits(date.substr(8, 2)))
        return date;
    return std::nullopt;
}

ParsedRow read_savings_row(const Fields& fields)
{
    ParsedRow row;
    std::string date = clean(fields, 0);
    row.parsed_date = savings_date(date);
    row.raw_date = std::move(date);
    std::string amount = clean(fields, 6);
    row.amount = parse_amount(amount);
    row.raw_amount = std::move(amount);
    std::string direction = to_lower(clean(fields, 5));
    row.is_inflow = direction == "credit" || direction == "bij";

    row.description = clean(fields, 1);
    row.counterparty = present_if_not_empty(*row.description);
    row.counter_account = column_value(fields, 4);
    row.mutation_type = column_value(fields, 8);
    row.memo = column_value(fields, 9);
    return row;
}

}

const BankLayout ING_SAVINGS_ACCOUNT {
    .name = "ing_savings_account",
    .kind = BankKind::Ing,
    .first_line = FirstLine::Header,
    .recognises = recognises_ing_savings,
    .split = FieldSplit::Csv,
    .least_fields = LEAST_FIELDS,
    .read_row = read_savings_row,
    .hash = import_hash,
    .own_account_column = 2,
};

std::optional<ParsedRow> parse_ing_savings_row(const Fields& fields)
{
    if (fields.size() < LEAST_FIELDS)
        return std::nullopt;
    return read_savings_row(fields);
}

}
