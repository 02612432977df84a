#include "services/bank_statement.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include "core/text_helpers.hpp"

namespace bank_statement {

namespace {

constexpr std::array<std::string_view, 12> ABN_AMRO_TAGS = { "IBAN:", "BIC:", "Naam:", "Omschrijving:", "Kenmerk:",
    "Incassant:", "Machtiging:", "Land:", "NR:", "Valutadatum:", "Voor:", "Betaalpas:" };

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool is_ascii_digit(char character)
{
    return character >= '0' && character <= '9';
}

bool is_ascii_upper(char character)
{
    return character >= 'A' && character <= 'Z';
}

bool all_ascii_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// The length of the UTF-8 sequence that starts at `at` when it is a well-formed white-space code point, else 0.
std::size_t white_space_length_at(std::string_view text, std::size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80)
        return core::is_unicode_white_space(byte) ? 1 : 0;
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() - at < length)
        return 0;
    char32_t value = byte & (0x3F >> (length - 1));
    for (std::size_t offset = 1; offset < length; ++offset) {
        auto next = static_cast<unsigned char>(text[at + offset]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Every white-space code point above ASCII has one shortest form; longer ones are not white space.
    static constexpr std::array<char32_t, 5> smallest = { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < smallest[length])
        return 0;
    return core::is_unicode_white_space(value) ? length : 0;
}

std::string remove_quotes(std::string_view text)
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
std::string trimmed(std::string text)
{
    std::string_view inner = core::trim_white_space_view(text);
    if (inner.size() == text.size())
        return text;
    return std::string(inner);
}

// The field with every quote removed and trimmed, present even when empty.
std::string clean(const Fields& fields, std::size_t index)
{
    return trimmed(remove_quotes(fields[index]));
}

std::string_view strip_outer_quotes(std::string_view text)
{
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> present_if_not_empty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<std::string> eight_digit_date(std::string_view text)
{
    if (text.size() != 8 || !all_ascii_digits(text))
        return std::nullopt;
    std::string date;
    date.reserve(10);
    date.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-").append(text.substr(6, 2));
    return date;
}

std::string without(std::string_view text, std::string_view removed)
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

// The amount and direction of Rabobank and ABN AMRO rows: the absolute value, money in only when above zero.
void read_signed_amount(ParsedRow& row, std::string raw_amount)
{
    auto value = parse_amount(raw_amount);
    row.raw_amount = std::move(raw_amount);
    row.is_inflow = value && *value > 0;
    if (value)
        row.amount = *value < 0 ? -*value : *value;
}

// The earliest position in `text` at which any description tag begins, with the length of that tag.
std::optional<std::size_t> earliest_tag(std::string_view text)
{
    std::optional<std::size_t> earliest;
    for (std::string_view tag : ABN_AMRO_TAGS) {
        auto at = text.find(tag);
        if (at != std::string_view::npos && (!earliest || at < *earliest))
            earliest = at;
    }
    return earliest;
}

// Cuts at most `limit` bytes off the front of a UTF-8 text, moving back to the last whole character so that the
// result stays valid UTF-8 when the text was.
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::size_t count_code_points(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool equal_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    auto fold = [](char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; };
    return left.size() == right.size()
        && std::equal(left.begin(), left.end(), right.begin(), [&](char a, char b) { return fold(a) == fold(b); });
}

std::string_view first_word(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (white_space_length_at(text, at) > 0)
            return text.substr(0, at);
    }
    return text;
}

std::optional<std::string> abn_amro_counterparty(std::string_view description)
{
    if (auto slash = description.find('/'); slash != std::string_view::npos) {
        std::string before = core::trim_white_space(description.substr(0, slash));
        if (!before.empty() && before.size() <= 79)
            return before;
    }
    auto double_space = description.find("  ");
    std::string_view cut
        = double_space != std::string_view::npos ? description.substr(0, double_space) : utf8_prefix(description, 60);
    return present_if_not_empty(core::trim_white_space(cut));
}

bool is_ascii_upper_run(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_upper);
}

// The value of the "/NAME/" field of the structured SEPA form ("/TRTP/SEPA OVERBOEKING/IBAN/.../NAME/Party/REMI/
// ..."): up to the next "/KEY/" of capital letters, or to the end.
std::optional<std::string> structured_name(std::string_view description)
{
    if (!contains(description, "/TRTP/"))
        return std::nullopt;
    constexpr std::string_view key = "/NAME/";
    auto at = description.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = description.substr(at + key.size());
    std::size_t end = rest.size();
    for (std::size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/', slash + 1)) {
        auto close = rest.find('/', slash + 1);
        if (close != std::string_view::npos && is_ascii_upper_run(rest.substr(slash + 1, close - slash - 1))) {
            end = slash;
            break;
        }
    }
    return present_if_not_empty(core::trim_white_space(rest.substr(0, end)));
}

// The end of a card payment's "dd.mm.yy/hh.mm" (or "hh:mm") moment that starts at `at`, or npos.
std::size_t card_moment_end(std::string_view text, std::size_t at)
{
    constexpr std::string_view shape = "00.00.00/00.00";
    if (text.size() - at < shape.size())
        return std::string_view::npos;
    for (std::size_t offset = 0; offset < shape.size(); ++offset) {
        char expected = shape[offset];
        char actual = text[at + offset];
        bool fits = expected == '0' ? is_ascii_digit(actual) : actual == expected;
        // The time is written with either a point or a colon.
        if (offset == 11)
            fits = actual == '.' || actual == ':';
        if (!fits)
            return std::string_view::npos;
    }
    return at + shape.size();
}

bool is_card_payment(std::string_view description)
{
    std::string_view word = first_word(description);
    return word.starts_with("BEA") || word.starts_with("GEA") || contains(description, "Betaalpas")
        || contains(description, "Apple Pay");
}

// The shop of a card payment: the block right before ",PAS" and the card number. In the present form the shop
// follows a wide gap after the payment type ("BEA, Betaalpas      Albert Heijn 1403,PAS123 ..."); in the older
// one it follows the moment of payment ("BEA   NR:AB12C3   05.01.24/12.34 Albert Heijn 1403,PAS123 ...").
std::optional<std::string> card_shop(std::string_view description)
{
    if (!is_card_payment(description))
        return std::nullopt;
    auto pas = description.find(",PAS");
    if (pas == std::string_view::npos)
        return std::nullopt;
    std::string_view block = description.substr(0, pas);
    for (std::size_t at = 0; at < block.size(); ++at) {
        if (auto end = card_moment_end(block, at); end != std::string_view::npos)
            return present_if_not_empty(core::trim_white_space(block.substr(end)));
    }
    if (auto gap = block.find("  "); gap != std::string_view::npos)
        return present_if_not_empty(core::trim_white_space(block.substr(gap)));
    return std::nullopt;
}

// The party a person would name: the structured name, else the "Naam:" value, else a card payment's shop.
std::optional<std::string> abn_amro_named_party(std::string_view description)
{
    if (auto name = structured_name(description))
        return name;
    if (auto name = tagged_value(description, "Naam:"))
        return name;
    return card_shop(description);
}

std::optional<std::string> abn_amro_counter_account(std::string_view description)
{
    auto value = tagged_value(description, "IBAN:");
    if (!value)
        return std::nullopt;
    std::string iban = to_upper(remove_whitespace(*value));
    if (iban.size() < 15 || iban.size() > 34)
        return std::nullopt;
    if (!is_ascii_upper(iban[0]) || !is_ascii_upper(iban[1]) || !is_ascii_digit(iban[2]) || !is_ascii_digit(iban[3]))
        return std::nullopt;
    if (!std::all_of(iban.begin(), iban.end(), [](char c) { return is_ascii_upper(c) || is_ascii_digit(c); }))
        return std::nullopt;
    return iban;
}

std::optional<std::string> abn_amro_mutation_type(
    std::string_view description, const std::optional<std::string>& counterparty)
{
    auto at = earliest_tag(description);
    if (!at || *at == 0)
        return std::nullopt;
    std::string before = core::trim_white_space(description.substr(0, *at));
    if (before.empty() || count_code_points(before) > 48)
        return std::nullopt;
    if (counterparty && equal_ignoring_ascii_case(before, core::trim_white_space(*counterparty)))
        return std::nullopt;
    return before;
}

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
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return std::string(text);
    auto decoded = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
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
    std::string current;
    bool quoted = false;
    const char* p = line.data();
    const char* const end = p + line.size();
    for (;;) {
        const char* run = p;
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
        fields.emplace_back(core::trim_white_space_view(current));
        current.clear();
        ++p;
    }
    fields.emplace_back(core::trim_white_space_view(current));
    return fields;
}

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
    return "ing";
}

BankKind detect_bank(std::string_view header)
{
    if ((contains(header, "af bij") || contains(header, "debit")) && contains(header, "bedrag")
        && contains(header, "naam"))
        return BankKind::Ing;
    if (contains(header, "iban/bban") && contains(header, "naam tegenpartij"))
        return BankKind::Rabobank;
    if (contains(header, "volgnr") && contains(header, "saldo na trn"))
        return BankKind::Rabobank;
    if (contains(header, "rekeningnummer") && contains(header, "transactiedatum"))
        return BankKind::AbnAmro;
    if (contains(header, "mutatie") && contains(header, "beginsaldo"))
        return BankKind::AbnAmro;
    return BankKind::Ing;
}

namespace {

// Whether the lower-cased header matched one of the rules rather than falling through to the ING default.
bool matches_a_header_rule(std::string_view header)
{
    return ((contains(header, "af bij") || contains(header, "debit")) && contains(header, "bedrag")
               && contains(header, "naam"))
        || (contains(header, "iban/bban") && contains(header, "naam tegenpartij"))
        || (contains(header, "volgnr") && contains(header, "saldo na trn"))
        || (contains(header, "rekeningnummer") && contains(header, "transactiedatum"))
        || (contains(header, "mutatie") && contains(header, "beginsaldo"));
}

}

bool is_abn_amro_transaction_line(std::string_view line)
{
    if (!contains(line, "\t"))
        return false;
    Fields fields = split_tab_line(line);
    if (fields.size() != 8)
        return false;
    return eight_digit_date(without(fields[2], " \"")).has_value() && parse_amount(fields[6]).has_value();
}

FileLayout detect_layout(std::string_view header)
{
    std::string lower = to_lower(header);
    BankKind kind = detect_bank(lower);
    if (!matches_a_header_rule(lower) && is_abn_amro_transaction_line(header))
        return { BankKind::AbnAmro, true, std::nullopt };
    if (kind == BankKind::AbnAmro)
        return { kind, false, std::nullopt };
    return { kind, false, single_separator(header) };
}

Fields split_csv_line(std::string_view line)
{
    return split_quoted(line, [](char c) { return c == ',' || c == ';'; });
}

Fields split_csv_line_on(std::string_view line, char separator)
{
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
        std::string trimmed = core::trim_white_space(piece);
        fields.emplace_back(strip_outer_quotes(trimmed));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

std::optional<std::int64_t> parse_amount(std::string_view text)
{
    std::string trimmed = core::trim_white_space(text);
    std::string_view rest = strip_outer_quotes(trimmed);
    if (rest.empty())
        return std::nullopt;
    bool negative = rest.front() == '-';
    if (rest.front() == '-' || rest.front() == '+')
        rest.remove_prefix(1);
    std::string digits = without(rest, ".");
    std::string_view whole = digits;
    std::string_view fraction;
    if (auto comma = whole.find(','); comma != std::string_view::npos) {
        fraction = whole.substr(comma + 1);
        whole = whole.substr(0, comma);
    }
    if (whole.empty() || !all_ascii_digits(whole) || !all_ascii_digits(fraction))
        return std::nullopt;

    std::int64_t units = 0;
    for (char digit : whole) {
        if (__builtin_mul_overflow(units, 10, &units) || __builtin_add_overflow(units, digit - '0', &units))
            return std::nullopt;
    }
    std::int64_t cents = 0;
    if (fraction.size() == 1)
        cents = (fraction[0] - '0') * 10;
    else if (fraction.size() >= 2)
        cents = (fraction[0] - '0') * 10 + (fraction[1] - '0') + (fraction.size() >= 3 && fraction[2] >= '5' ? 1 : 0);

    // An amount whose cents do not fit is no amount: wrapping would stage a wrong sum of money.
    std::int64_t total = 0;
    if (__builtin_mul_overflow(units, 100, &total) || __builtin_add_overflow(total, cents, &total))
        return std::nullopt;
    return negative ? -total : total;
}

std::optional<ParsedRow> parse_ing_row(const Fields& fields)
{
    if (fields.size() < 7)
        return std::nullopt;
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

    if (row.description) {
        std::string_view text = *row.description;
        auto tag = text.find("Naam:");
        std::size_t tag_length = 5;
        if (tag == std::string_view::npos) {
            tag = text.find("Name:");
            tag_length = 5;
        }
        if (tag != std::string_view::npos) {
            std::string_view after = text.substr(tag + tag_length);
            auto end = after.find("Description:");
            if (end == std::string_view::npos)
                end = after.find("Omschrijving:");
            row.counterparty = present_if_not_empty(core::trim_white_space(after.substr(0, end)));
        }
    }
    if (!row.counterparty)
        row.counterparty = present_if_not_empty(trimmed(remove_quotes(fields[1])));

    row.counter_account = column_value(fields, 3);
    if (fields.size() >= 9)
        row.mutation_type = column_value(fields, 7);
    return row;
}

std::optional<ParsedRow> parse_rabobank_row(const Fields& fields)
{
    if (fields.size() < 10)
        return std::nullopt;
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
            std::string part = core::trim_white_space(fields[index]);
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

std::optional<ParsedRow> parse_abn_amro_row(const Fields& fields)
{
    if (fields.size() < 8)
        return std::nullopt;
    ParsedRow row;
    std::string date = clean(fields, 2);
    row.parsed_date = eight_digit_date(without(date, " "));
    row.raw_date = std::move(date);
    read_signed_amount(row, clean(fields, 6));
    std::string description = clean(fields, 7);
    row.description = description;
    if (description.empty())
        return row;

    // The hash keeps the first text of the description as the party, as it always has, so that rows booked
    // earlier are still recognised; the counterparty shown and learned from is the party the bank names.
    row.hash_counterparty = abn_amro_counterparty(description);
    row.counterparty = abn_amro_named_party(description);
    if (!row.counterparty)
        row.counterparty = row.hash_counterparty;
    std::string_view word = first_word(description);
    if (word.size() >= 3 && (word.starts_with("BEA") || word.starts_with("GEA"))) {
        row.mutation_type = std::string(word.substr(0, 3));
        return row;
    }
    row.mutation_type = abn_amro_mutation_type(description, row.counterparty);
    row.counter_account = abn_amro_counter_account(description);
    row.memo = tagged_value(description, "Omschrijving:");
    return row;
}

std::optional<ParsedRow> parse_row(BankKind kind, const Fields& fields)
{
    switch (kind) {
    case BankKind::Ing:
        return parse_ing_row(fields);
    case BankKind::Rabobank:
        return parse_rabobank_row(fields);
    case BankKind::AbnAmro:
        return parse_abn_amro_row(fields);
    }
    return std::nullopt;
}

std::optional<std::string> column_value(const Fields& fields, std::size_t index)
{
    if (index >= fields.size())
        return std::nullopt;
    return present_if_not_empty(clean(fields, index));
}

std::optional<std::string> tagged_value(std::string_view text, std::string_view tag)
{
    auto at = text.find(tag);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(at + tag.size());
    if (auto next = earliest_tag(rest))
        rest = rest.substr(0, *next);
    return present_if_not_empty(core::trim_white_space(rest));
}

std::string remove_whitespace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (std::size_t length = white_space_length_at(text, at)) {
            at += length;
            continue;
        }
        out += text[at++];
    }
    return out;
}

std::string normalize_counterparty(std::string_view counterparty)
{
    std::string_view trimmed = core::trim_white_space_view(counterparty);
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

std::optional<std::string> import_hash(const ParsedRow& row)
{
    if (!row.parsed_date || !row.amount)
        return std::nullopt;
    const std::optional<std::string>& counterparty = row.hash_counterparty ? row.hash_counterparty : row.counterparty;
    std::string_view party = counterparty ? core::trim_white_space_view(*counterparty) : std::string_view();
    std::string_view description = row.description ? core::trim_white_space_view(*row.description) : std::string_view();
    std::string amount = std::to_string(*row.amount);
    std::string hash;
    hash.reserve(row.parsed_date->size() + amount.size() + party.size() + description.size() + 3);
    hash += *row.parsed_date;
    hash += '-';
    hash += amount;
    hash += '-';
    if (counterparty) {
        hash += party;
        hash += '-';
    }
    hash += description;
    return hash;
}

bool is_calendar_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    if (!all_ascii_digits(text.substr(0, 4)) || !all_ascii_digits(text.substr(5, 2))
        || !all_ascii_digits(text.substr(8, 2)))
        return false;
    int year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    int month = (text[5] - '0') * 10 + (text[6] - '0');
    int day = (text[8] - '0') * 10 + (text[9] - '0');
    if (month < 1 || month > 12 || day < 1)
        return false;
    static constexpr std::array<int, 12> days = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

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
        std::size_t stop = line_feed > start && data[line_feed - 1] == '\r' ? line_feed - 1 : line_feed;
        lines.push_back(content.substr(start, stop - start));
        start = line_feed + 1;
    }
    lines.push_back(content.substr(start));
    return lines;
}

}
