#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/bank_statement.hpp"

// The layouts of the bank downloads that can be staged. Each layout is one unit, in a file of its own: how its
// download is recognised, how one of its lines is read into a row, the import hash of such a row and the column
// that names the account a row belongs to. A new layout is one new unit and one entry in `known_layouts`; a file
// that no layout recognises is not read at all.
namespace bank_statement {

// The first line of a file, as it stands and lower-cased (full Unicode case mapping).
struct HeaderLine {
    std::string_view text;
    std::string_view lower;
};

enum class FieldSplit {
    // ',' or ';' outside double quotes (see split_csv_line).
    Csv,
    // TAB (see split_tab_line).
    Tab,
};

enum class FirstLine {
    // The download begins with a line naming its columns, which is never staged.
    Header,
    // The download has no header: its first line is already a transaction.
    Transaction,
};

struct BankLayout {
    // The layout's own name, for tests and for people reading the code; the page is told `kind`'s name.
    std::string_view name;
    BankKind kind;
    FirstLine first_line;
    bool (*recognises)(const HeaderLine& header);
    FieldSplit split;
    // A line with fewer fields is no row of this layout: a line the file holds but that cannot be read.
    std::size_t least_fields;
    // The row of a line's fields, of which there are at least `least_fields`.
    ParsedRow (*read_row)(const Fields& fields);
    // The text that identifies the row's bank line across imports; none without a date or an amount.
    std::optional<std::string> (*hash)(const ParsedRow& row);
    // The field that names the download's own account of the row, in layouts that write one per row.
    std::optional<std::size_t> own_account_column;
};

extern const BankLayout ING_CURRENT_ACCOUNT;
extern const BankLayout ING_SAVINGS_ACCOUNT;
extern const BankLayout RABOBANK_CURRENT_ACCOUNT;
extern const BankLayout ABN_AMRO_WITH_HEADER;
extern const BankLayout ABN_AMRO_TXT;

// Every layout, in the order in which they are tried on a file's first line; the first that recognises it reads
// the file.
std::span<const BankLayout* const> known_layouts();

// How a whole file is to be read: its layout and, for CSV layouts, the one separator that unquoted lines split
// on when the header shows that only one of the two is in use.
struct FileLayout {
    const BankLayout* layout;
    std::optional<char> csv_separator;

    BankKind kind() const { return layout->kind; }
    bool first_line_is_row() const { return layout->first_line == FirstLine::Transaction; }
};

// The layout of a file from its first line; none when no layout recognises it.
std::optional<FileLayout> detect_layout(std::string_view header);

// What one line of a file holds.
struct LineRead {
    enum class Kind {
        // Nothing but white space: not a line of the download.
        Blank,
        Row,
        // Too few fields for the layout (a line cut short, or one that lost a quote).
        Unreadable,
    };
    Kind kind;
    std::optional<ParsedRow> row;
};

// Splits and reads one line (its line end removed), with the row's own account when the layout names one.
LineRead read_line(const FileLayout& layout, std::string_view line);

// The fields of a line as the layout splits them.
Fields split_line(const FileLayout& layout, std::string_view line);

// The row readers of the layouts, each of them for the fields of one line; none for a line with too few fields.
std::optional<ParsedRow> parse_ing_row(const Fields& fields);
std::optional<ParsedRow> parse_ing_savings_row(const Fields& fields);
std::optional<ParsedRow> parse_rabobank_row(const Fields& fields);
std::optional<ParsedRow> parse_abn_amro_row(const Fields& fields);

// True for a line that is already an ABN AMRO transaction: eight TAB-separated fields with an eight-digit date
// in the third and a readable amount in the seventh.
bool is_abn_amro_transaction_line(std::string_view line);

// The text after the first occurrence of `tag` up to the next ABN AMRO description tag, trimmed.
std::optional<std::string> tagged_value(std::string_view text, std::string_view tag);

}
