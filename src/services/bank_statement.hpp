#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the transaction exports of the three supported banks: recognising the bank from the first line,
// splitting lines into fields, reading Dutch amounts and turning one line into a parsed row. Everything here is
// a pure function of its text arguments: no database, no state, no errors. What cannot be read becomes an
// absent field, and every function accepts arbitrary bytes.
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
    bool is_inflow = false;
};

using Fields = std::vector<std::string>;

// The bank of a file from its first line, already lower-cased. Files that match no rule are ING files.
BankKind detect_bank(std::string_view lower_header);

// How a whole file is to be read: its format, whether the first line is a transaction rather than a header
// (ABN AMRO downloads have no header line), and the one separator that unquoted CSV lines split on when the
// header shows that only one of the two is in use.
struct FileLayout {
    BankKind kind;
    bool first_line_is_row;
    std::optional<char> csv_separator;
};

FileLayout detect_layout(std::string_view header);

// True for a line that is already an ABN AMRO transaction: eight TAB-separated fields with an eight-digit date
// in the third and a readable amount in the seventh.
bool is_abn_amro_transaction_line(std::string_view line);

// ',' or ';' outside double quotes ends a field; quotes flip the quoted state and vanish; each field trimmed.
Fields split_csv_line(std::string_view line);
// The same, but a line without any quote splits on `separator` alone (the other one is a character of the
// field). Lines with quotes split as `split_csv_line` does.
Fields split_csv_line_on(std::string_view line, char separator);
// Fields at every TAB, each trimmed and then stripped of leading and trailing quotes.
Fields split_tab_line(std::string_view line);

// Dutch amount text ("1.234,56", "-12,5") in cents; absent when it does not read or does not fit.
std::optional<std::int64_t> parse_amount(std::string_view text);

std::optional<ParsedRow> parse_ing_row(const Fields& fields);
std::optional<ParsedRow> parse_rabobank_row(const Fields& fields);
std::optional<ParsedRow> parse_abn_amro_row(const Fields& fields);
std::optional<ParsedRow> parse_row(BankKind kind, const Fields& fields);

// The field without quotes and trimmed; absent past the end or when empty.
std::optional<std::string> column_value(const Fields& fields, std::size_t index);
// The text after the first occurrence of `tag` up to the next ABN AMRO description tag, trimmed.
std::optional<std::string> tagged_value(std::string_view text, std::string_view tag);
std::string remove_whitespace(std::string_view text);
// The trimmed counterparty, with every public-transport card payment under the one name "OV-Pay".
std::string normalize_counterparty(std::string_view counterparty);

// Full Unicode case mappings, used for the header, the direction field and IBANs.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The import hash of a parsed row, from its own (not normalised) counterparty: none without a date or an amount.
std::optional<std::string> import_hash(const ParsedRow& row);

// True for "YYYY-MM-DD" naming a day of the calendar (month 1 to 12, the day within its month, leap years kept).
bool is_calendar_date(std::string_view text);

// The lines of a file: split at '\n', a '\r' right before it belongs to the line end, and a '\r' followed by
// anything else ends a line by itself; the last line needs no line end and then keeps a final '\r'. Empty content
// is one empty line.
std::vector<std::string_view> split_lines(std::string_view content);

}
