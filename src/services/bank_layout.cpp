#include "services/bank_layout.hpp"

#include <array>

#include "core/text_helpers.hpp"

namespace bank_statement {

namespace {

// ING's savings header names every column the current account's header names, so it is tried first; the
// headerless ABN AMRO download is recognised by its first transaction, only when no header is recognised.
constexpr std::array<const BankLayout*, 5> LAYOUTS
    = { &ING_SAVINGS_ACCOUNT, &ING_CURRENT_ACCOUNT, &RABOBANK_CURRENT_ACCOUNT, &ABN_AMRO_WITH_HEADER, &ABN_AMRO_TXT };

// The one separator that a header shows outside quotes, when it shows exactly one of the two.
std::optional<char> single_separator(std::string_view header)
{
    bool quoted = false;
    bool comma = false;
    bool semicolon = false;
    for (char character : header) {
        if (character == '"')
            quoted = !quoted;
        else if (!quoted && character == ',')
            comma = true;
        else if (!quoted && character == ';')
            semicolon = true;
    }
    if (comma == semicolon)
        return std::nullopt;
    return comma ? ',' : ';';
}

std::string normalized_account(std::string_view text)
{
    return to_upper(remove_whitespace(text));
}

}

std::span<const BankLayout* const> known_layouts()
{
    return LAYOUTS;
}

std::optional<FileLayout> detect_layout(std::string_view header)
{
    std::string lower = to_lower(header);
    HeaderLine line { header, lower };
    for (const BankLayout* layout : LAYOUTS) {
        if (!layout->recognises(line))
            continue;
        std::optional<char> separator;
        if (layout->split == FieldSplit::Csv)
            separator = single_separator(header);
        return FileLayout { layout, separator };
    }
    return std::nullopt;
}

Fields split_line(const FileLayout& layout, std::string_view line)
{
    if (layout.layout->split == FieldSplit::Tab)
        return split_tab_line(line);
    if (layout.csv_separator)
        return split_csv_line_on(line, *layout.csv_separator);
    return split_csv_line(line);
}

LineRead read_line(const FileLayout& layout, std::string_view line)
{
    if (text::trim_white_space_view(line).empty())
        return { LineRead::Kind::Blank, std::nullopt };
    Fields fields = split_line(layout, line);
    const BankLayout& unit = *layout.layout;
    if (fields.size() < unit.least_fields)
        return { LineRead::Kind::Unreadable, std::nullopt };
    ParsedRow row = unit.read_row(fields);
    if (unit.own_account_column) {
        if (auto account = column_value(fields, *unit.own_account_column)) {
            std::string number = normalized_account(*account);
            if (!number.empty())
                row.own_account = std::move(number);
        }
    }
    return { LineRead::Kind::Row, std::move(row) };
}

}
