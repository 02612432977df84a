#include "services/bank_layout.hpp"

#include "services/bank_reading.hpp"

// Rabobank's current-account download: "IBAN/BBAN", "Munt", "BIC", "Volgnr", "Datum", "Rentedatum", "Bedrag",
// "Saldo na trn", "Tegenrekening IBAN/BBAN", "Naam tegenpartij", ... "Omschrijving-1" to "Omschrijving-3". The
// amount carries its sign. With the bank's site in English the same columns come in the same order under English
// names ("IBAN/BBAN", "Ccy", "BIC", "Seq No", "Date", ..., "Bal After Bkng", "Counterpty IBAN/BBAN", "Name
// Counterpty", ... "Description-1" to "Description-3"), and are read alike.
namespace bank_statement {

using namespace reading;

namespace {

constexpr std::size_t LEAST_FIELDS = 10;

bool recognises_rabobank(const HeaderLine& header)
{
    std::string_view text = header.lower;
    return (contains(text, "iban/bban") && contains(text, "naam tegenpartij"))
        || (contains(text, "volgnr") && contains(text, "saldo na trn"))
        || (contains(text, "iban/bban") && contains(text, "name counterpty"))
        || (contains(text, "seq no") && contains(text, "bal after bkng"));
}

ParsedRow read_rabobank_row(const Fields& fields)
{
    ParsedRow row;
    std::string date = clean(fields, 4);
    row.parsed_date = eight_digit_date(date);
    if (!row.parsed_date && date.size() == 10 && date[4] == '-')
        row.parsed_date = date;
    row.raw_date = std::move(date);
    read_signed_amount(row, clean(fields, 6));
    row.counterparty = present_if_not_empty(clean(fields, 9));

    if (fields.size() >= 20) {
        std::string description;
        for (std::size_t index = 19; index <= 21 && index < fields.size(); ++index) {
            std::string part = text::trim_white_space(fields[index]);
            std::string_view stripped = strip_outer_quotes(part);
            if (stripped.empty())
                continue;
            if (!description.empty())
                description += ' ';
            description.append(stripped);
        }
        row.description = present_if_not_empty(std::move(description));
    }
    row.counter_account = column_value(fields, 8);
    return row;
}

}

const BankLayout RABOBANK_CURRENT_ACCOUNT {
    .name = "rabobank_current_account",
    .kind = BankKind::Rabobank,
    .first_line = FirstLine::Header,
    .recognises = recognises_rabobank,
    .split = FieldSplit::Csv,
    .least_fields = LEAST_FIELDS,
    .read_row = read_rabobank_row,
    .hash = import_hash,
    .own_account_column = 0,
};

std::optional<ParsedRow> parse_rabobank_row(const Fields& fields)
{
    if (fields.size() < LEAST_FIELDS)
        return std::nullopt;
    return read_rabobank_row(fields);
}

}
