#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_helpers.hpp"
#include "services/bank_statement.hpp"

// The small readings that the bank layouts share: quotes, blanks, digits and the amounts written with a sign.
// Only the layouts' own files include this.
namespace bank_statement::reading {

inline bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

inline bool is_ascii_digit(char character)
{
    return character >= '0' && character <= '9';
}

inline bool is_ascii_upper(char character)
{
    return character >= 'A' && character <= 'Z';
}

inline bool all_ascii_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

inline std::string remove_quotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (auto quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
        out.append(text.substr(0, quote));
        text.remove_prefix(quote + 1);
    }
    out.append(text);
    return out;
}

// The text without white space at either end, copied only when there was some.
inline std::string trimmed(std::string text)
{
    std::string_view inner = text::trim_white_space_view(text);
    if (inner.size() == text.size())
        return text;
    return std::string(inner);
}

// The field with every quote removed and trimmed, present even when empty.
inline std::string clean(const Fields& fields, std::size_t index)
{
    return trimmed(remove_quotes(fields[index]));
}

inline std::string_view strip_outer_quotes(std::string_view text)
{
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

inline std::optional<std::string> present_if_not_empty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

// "YYYYMMDD" as "YYYY-MM-DD"; the month and the day are judged later, as every staged date is.
inline std::optional<std::string> eight_digit_date(std::string_view text)
{
    if (text.size() != 8 || !all_ascii_digits(text))
        return std::nullopt;
    std::string date;
    date.reserve(10);
    date.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-").append(text.substr(6, 2));
    return date;
}

inline std::string without(std::string_view text, std::string_view removed)
{
    if (text.find_first_of(removed) == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (char character : text) {
        if (removed.find(character) == std::string_view::npos)
            out += character;
    }
    return out;
}

// The amount and direction of a row whose amount carries its sign: the absolute value, money in only when above
// zero.
inline void read_signed_amount(ParsedRow& row, std::string raw_amount)
{
    auto value = parse_amount(raw_amount);
    row.raw_amount = std::move(raw_amount);
    row.is_inflow = value && *value > 0;
    if (value)
        row.amount = *value < 0 ? -*value : *value;
}

// The text up to its first white space.
inline std::string_view first_word(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text::white_space_length_at(text, at) > 0)
            return text.substr(0, at);
    }
    return text;
}

}
