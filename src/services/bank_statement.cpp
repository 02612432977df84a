/*
 * Takes a bank download apart in steps: the content into lines, a line into fields, a field into
 * an amount or a cleaned text. `split_lines` hands out views into the caller's content, while the
 * field splitters copy, so fields outlive the line they came from. The layouts' row readers then
 * fill a `ParsedRow` through `parse_amount` and `column_value`. `import_hash` comes last, since it
 * needs the date and amount those readers have set. Both quote-aware splitters run on
 * `split_quoted`, and both case functions on `change_case`.
 */
#include "services/bank_statement.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include "core/text_helpers.hpp"
#include "services/bank_reading.hpp"

namespace bank_statement {

using namespace reading;

namespace {

// Pure ASCII text is changed byte by byte; anything else goes through ICU, where the result may
// differ in length ("ß" becomes "SS") and malformed UTF-8 comes back as replacement characters.
std::string change_case(std::string_view text, bool upper)
{
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (!upper && is_ascii_upper(c))
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    // ICU takes the length as an int32_t, so a longer text is returned unchanged rather than with
    // its length cut.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return std::string(text);
    auto decoded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on every machine; under a Turkish locale "I" would
    // not become "i".
    if (upper)
        decoded.toUpper(icu::Locale::getRoot());
    else
        decoded.toLower(icu::Locale::getRoot());
    std::string out;
    decoded.toUTF8String(out);
    return out;
}

// Copies each field's runs between quotes and separators whole; a field's text is built only when a quote
// inside it joins two runs.
template <class IsSeparator> Fields split_quoted(std::string_view line, IsSeparator is_separator)
{
    Fields fields;
    // Room for the fields of a bank's line, which has a dozen or so.
    fields.reserve(16);
    std::string current;
    bool quoted = false;
    const char* p = line.data();
    const char* const end = p + line.size();
    for (;;) {
        const char* run = p;
        // Inside quotes only the next quote matters, so separators are passed over unseen. With no
        // closing quote, the rest of the line belongs to this field.
        if (quoted) {
            const void* quote = std::memchr(p, '"', static_cast<std::size_t>(end - p));
            p = quote ? static_cast<const char*>(quote) : end;
        } else {
            while (p < end && *p != '"' && !is_separator(*p))
                ++p;
        }
        current.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        if (*p == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        // Trimming comes after the quotes are gone, so blanks just inside them go too: `" a ";b`
        // gives "a" and "b".
        fields.emplace_back(text::trim_white_space_view(current));
        current.clear();
        ++p;
    }
    // The last field has no separator behind it, so it is added here; an empty line therefore
    // gives one empty field.
    fields.emplace_back(text::trim_white_space_view(current));
    return fields;
}

}

std::string_view bank_kind_name(BankKind kind)
{
    switch (kind) {
    case BankKind::Ing:
        return "ing";
    case BankKind::Rabobank:
        return "rabobank";
    case BankKind::AbnAmro:
        return "abn_amro";
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new kind has no case.
    return "ing";
}

Fields split_csv_line(std::string_view line)
{
    return split_quoted(line, [](char c) { return c == ',' || c == ';'; });
}

Fields split_csv_line_on(std::string_view line, char separator)
{
    // One quote anywhere makes both ',' and ';' separators again, whatever `separator` is.
    if (contains(line, "\""))
        return split_csv_line(line);
    return split_quoted(line, [separator](char c) { return c == separator; });
}

Fields split_tab_line(std::string_view line)
{
    Fields fields;
    std::size_t start = 0;
    while (true) {
        auto tab = line.find('\t', start);
        std::string_view piece
            = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        std::string trimmed = text::trim_white_space(piece);
        // Blanks inside the quotes stay, unlike in `split_quoted`: `" a "` keeps both of its
        // blanks.
        fields.emplace_back(strip_outer_quotes(trimmed));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

// "-1.234,56" loses its sign and point, splits into "1234" and "56", and gives 1234 * 100 + 56 =
// 123456, returned as -123456.
std::optional<std::int64_t> parse_amount(std::string_view text)
{
    std::string trimmed = text::trim_white_space(text);
    std::string_view rest = strip_outer_quotes(trimmed);
    if (rest.empty())
        return std::nullopt;
    bool negative = rest.front() == '-';
    if (rest.front() == '-' || rest.front() == '+')
        rest.remove_prefix(1);
    // A point counts as grouping wherever it stands, so "12.50" reads as 1250 whole units.
    std::string digits = without(rest, ".");
    std::string_view whole = digits;
    std::string_view fraction;
    if (auto comma = whole.find(','); comma != std::string_view::npos) {
        fraction = whole.substr(comma + 1);
        whole = whole.substr(0, comma);
    }
    // A second comma lands in the fraction and fails the digit test. "12," passes with an empty
    // fraction, but ",50" is refused.
    if (whole.empty() || !all_ascii_digits(whole) || !all_ascii_digits(fraction))
        return std::nullopt;

    std::int64_t units = 0;
    for (char digit : whole) {
        if (__builtin_mul_overflow(units, 10, &units) || __builtin_add_overflow(units, digit - '0', &units))
            return std::nullopt;
    }
    // One decimal counts as tens of cents, and the third rounds: "1,995" gives 99 + 1 = 100 cents,
    // which the sum below carries into 200. Digits after the third are ignored.
    std::int64_t cents = 0;
    if (fraction.size() == 1)
        cents = (fraction[0] - '0') * 10;
    else if (fraction.size() >= 2)
        cents = (fraction[0] - '0') * 10 + (fraction[1] - '0') + (fraction.size() >= 3 && fraction[2] >= '5' ? 1 : 0);

    // An amount whose cents do not fit is no amount: wrapping would stage a wrong sum of money.
    std::int64_t total = 0;
    if (__builtin_mul_overflow(units, 100, &total) || __builtin_add_overflow(total, cents, &total))
        return std::nullopt;
    // `total` is never negative here, so negating it cannot overflow, nor can the negation in
    // `read_signed_amount`.
    return negative ? -total : total;
}

std::optional<std::string> column_value(const Fields& fields, std::size_t index)
{
    // `clean` indexes without a check, so this test must come first.
    if (index >= fields.size())
        return std::nullopt;
    return present_if_not_empty(clean(fields, index));
}

std::string remove_whitespace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // White space may take several bytes; a length of zero means the byte is text and is
        // copied.
        if (std::size_t length = text::white_space_length_at(text, at)) {
            at += length;
            continue;
        }
        out += text[at++];
    }
    return out;
}

std::string normalize_counterparty(std::string_view counterparty)
{
    std::string_view trimmed = text::trim_white_space_view(counterparty);
    // The lower-case copy serves only the search; other names keep their own capitals.
    std::string lower = to_lower(trimmed);
    if (contains(lower, "ovpay") || contains(lower, "ov-pay"))
        return "OV-Pay";
    return std::string(trimmed);
}

std::string to_lower(std::string_view text)
{
    return change_case(text, false);
}

std::string to_upper(std::string_view text)
{
    return change_case(text, true);
}

// The result is readable joined text, not a digest: "2024-01-05", 1250, "Shop" and "Bread" give
// "2024-01-05-1250-Shop-Bread". Changing the order, the separators or the trimming changes the
// hash of the same row.
std::optional<std::string> import_hash(const ParsedRow& row)
{
    if (!row.parsed_date || !row.amount)
        return std::nullopt;
    const std::optional<std::string>& counterparty = row.hash_counterparty ? row.hash_counterparty : row.counterparty;
    std::string_view party = counterparty ? text::trim_white_space_view(*counterparty) : std::string_view();
    std::string_view description = row.description ? text::trim_white_space_view(*row.description) : std::string_view();
    std::string amount = std::to_string(*row.amount);
    std::string hash;
    hash.reserve(row.parsed_date->size() + amount.size() + party.size() + description.size() + 3);
    hash += *row.parsed_date;
    hash += '-';
    hash += amount;
    hash += '-';
    // An absent party drops its separator too ("2024-01-05-1250-Bread"), while one that is present
    // but blank still adds its '-'.
    if (counterparty) {
        hash += party;
        hash += '-';
    }
    hash += description;
    return hash;
}

// The views point into `content`, which must outlive them. "a\rb\r\nc" gives "a", "b" and "c";
// content ending in a line feed gives a last, empty line.
std::vector<std::string_view> split_lines(std::string_view content)
{
    std::vector<std::string_view> lines;
    const char* const data = content.data();
    std::size_t start = 0;
    for (;;) {
        std::size_t line_feed = content.find('\n', start);
        std::size_t limit = line_feed == std::string_view::npos ? content.size() : line_feed;
        // Files saved by older Mac software end their lines with CR alone. A CR right before a LF belongs to that
        // line end, and one at the very end of the content stays part of the last line.
        while (start < limit) {
            const void* found = std::memchr(data + start, '\r', limit - start);
            if (!found)
                break;
            auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            if (at + 1 == limit)
                break;
            lines.push_back(content.substr(start, at - start));
            start = at + 1;
        }
        if (line_feed == std::string_view::npos)
            break;
        // The test against `start` comes first so that a line feed at position 0 does not read the
        // byte before the content.
        std::size_t stop = line_feed > start && data[line_feed - 1] == '\r' ? line_feed - 1 : line_feed;
        lines.push_back(content.substr(start, stop - start));
        start = line_feed + 1;
    }
    lines.push_back(content.substr(start));
    return lines;
}

}
