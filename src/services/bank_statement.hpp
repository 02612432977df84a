#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the bank downloads share: the row that a line is read into, splitting lines into fields, reading Dutch
// amounts, the import hash and the texts of counterparties. Each download's own layout is a unit of its own
// (bank_layout.hpp). Everything here is a pure function of its text arguments: no database, no state, no errors.
// What cannot be read becomes an absent field, and every function accepts arbitrary bytes.
namespace bank_statement {

enum class BankKind { Ing, Rabobank, AbnAmro };

// "ing", "rabobank" or "abn_amro", as the page knows the formats.
std::string_view bank_kind_name(BankKind kind);

struct ParsedRow {
    // Cents; ING keeps the sign as written, Rabobank and ABN AMRO the absolute value (the sign is `is_inflow`).
    std::optional<std::int64_t> amount;
    std::optional<std::string> raw_date;
    std::optional<std::string> raw_amount;
    std::optional<std::string> counterparty;
    // The party the import hash is made from when it differs from `counterparty` (ABN AMRO rows keep the text
    // their hash was always made from); absent: the hash uses `counterparty`.
    std::optional<std::string> hash_counterparty;
    std::optional<std::string> description;
    // "YYYY-MM-DD" from a recognised date form; month and day are not checked here.
    std::optional<std::string> parsed_date;
    std::optional<std::string> counter_account;
    std::optional<std::string> mutation_type;
    std::optional<std::string> memo;
    // The download's own account that the row belongs to (spaces removed, upper case), where the layout names it.
    std::optional<std::string> own_account;
    bool is_inflow = false;
};

using Fields = std::vector<std::string>;

// ',' or ';' outside double quotes ends a field; quotes flip the quoted state and vanish; each field trimmed.
Fields split_csv_line(std::string_view line);
// The same, but a line without any quote splits on `separator` alone (the other one is a character of the
// field). Lines with quotes split as `split_csv_line` does.
Fields split_csv_line_on(std::string_view line, char separator);
// Fields at every TAB, each trimmed and then stripped of leading and trailing quotes.
Fields split_tab_line(std::string_view line);

// Dutch amount text ("1.234,56", "-12,5") in cents; absent when it does not read or does not fit.
std::optional<std::int64_t> parse_amount(std::string_view text);

// The field without quotes and trimmed; absent past the end or when empty.
std::optional<std::string> column_value(const Fields& fields, std::size_t index);
std::string remove_whitespace(std::string_view text);
// The trimmed counterparty, with every public-transport card payment under the one name "OV-Pay".
std::string normalize_counterparty(std::string_view counterparty);

// Full Unicode case mappings, used for the header, the direction field and IBANs.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The import hash of a parsed row, from its own (not normalised) counterparty: none without a date or an amount.
std::optional<std::string> import_hash(const ParsedRow& row);

// The lines of a file: split at '\n', a '\r' right before it belongs to the line end, and a '\r' followed by
// anything else ends a line by itself; the last line needs no line end and then keeps a final '\r'. Empty content
// is one empty line.
std::vector<std::string_view> split_lines(std::string_view content);

}
