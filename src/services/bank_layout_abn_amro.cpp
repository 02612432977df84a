#include "services/bank_layout.hpp"

#include <array>

#include "services/bank_reading.hpp"

// ABN AMRO's download, TAB-separated: "Rekeningnummer", "Muntsoort", "Transactiedatum", "Beginsaldo",
// "Eindsaldo", "Rentedatum", "Transactiebedrag", "Omschrijving". The TXT download has no header line and begins
// with its first transaction. The amount carries its sign; the description is one text in which tags ("IBAN:",
// "Naam:", ...) or a structured form ("/TRTP/.../NAME/...") name the other party.
namespace bank_statement {

using namespace reading;

namespace {

constexpr std::size_t LEAST_FIELDS = 8;

constexpr std::array<std::string_view, 12> ABN_AMRO_TAGS = { "IBAN:", "BIC:", "Naam:", "Omschrijving:", "Kenmerk:",
    "Incassant:", "Machtiging:", "Land:", "NR:", "Valutadatum:", "Voor:", "Betaalpas:" };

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

std::optional<std::string> abn_amro_counterparty(std::string_view description)
{
    if (auto slash = description.find('/'); slash != std::string_view::npos) {
        std::string before = text::trim_white_space(description.substr(0, slash));
        if (!before.empty() && before.size() <= 79)
            return before;
    }
    auto double_space = description.find("  ");
    std::string_view cut
        = double_space != std::string_view::npos ? description.substr(0, double_space) : utf8_prefix(description, 60);
    return present_if_not_empty(text::trim_white_space(cut));
}

bool is_ascii_upper_run(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), is_ascii_upper);
}

// The value of a field of the structured SEPA form ("/TRTP/SEPA OVERBOEKING/IBAN/.../NAME/Party/REMI/...") such
// as "/NAME/": up to the next "/KEY/" of capital letters, or to the end.
std::optional<std::string> structured_value(std::string_view description, std::string_view key)
{
    if (!contains(description, "/TRTP/"))
        return std::nullopt;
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
    return present_if_not_empty(text::trim_white_space(rest.substr(0, end)));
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

// An online card payment: "eCom, Apple Pay" or "eCom, Betaalpas", written in the shop payment's fixed-width form.
bool is_online_card_payment(std::string_view description)
{
    return first_word(description).starts_with("eCom");
}

bool is_card_payment(std::string_view description)
{
    std::string_view word = first_word(description);
    return word.starts_with("BEA") || word.starts_with("GEA") || is_online_card_payment(description)
        || contains(description, "Betaalpas") || contains(description, "Apple Pay");
}

// The shop of an online card payment that names no card number: the column after the payment type's, up to the
// next column ("eCom, Apple Pay      Gorillas      25.04.22/17.48      Amsterdam"). A shop name that fills its
// column leaves a single space before a "NR:" tag or the moment, so those end it too.
std::optional<std::string> online_shop(std::string_view description)
{
    auto gap = description.find("  ");
    if (gap == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = description.substr(gap);
    std::size_t start = 0;
    while (start < rest.size() && text::white_space_length_at(rest, start) > 0)
        start += text::white_space_length_at(rest, start);
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find("  "), rest.size());
    if (auto tag = earliest_tag(rest); tag && *tag < end)
        end = *tag;
    for (std::size_t at = 0; at < end; ++at) {
        if (card_moment_end(rest, at) != std::string_view::npos) {
            end = at;
            break;
        }
    }
    return present_if_not_empty(text::trim_white_space(rest.substr(0, end)));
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
        return is_online_card_payment(description) ? online_shop(description) : std::nullopt;
    std::string_view block = description.substr(0, pas);
    for (std::size_t at = 0; at < block.size(); ++at) {
        if (auto end = card_moment_end(block, at); end != std::string_view::npos)
            return present_if_not_empty(text::trim_white_space(block.substr(end)));
    }
    if (auto gap = block.find("  "); gap != std::string_view::npos)
        return present_if_not_empty(text::trim_white_space(block.substr(gap)));
    return std::nullopt;
}

// The party a person would name: the structured name, else the "Naam:" value, else a card payment's shop.
std::optional<std::string> abn_amro_named_party(std::string_view description)
{
    if (auto name = structured_value(description, "/NAME/"))
        return name;
    if (auto name = tagged_value(description, "Naam:"))
        return name;
    return card_shop(description);
}

// An account number as the description writes it, when it has the shape of an IBAN: two letters, two digits and
// letters and digits up to 15 to 34 in all, once its spaces are gone.
std::optional<std::string> shaped_iban(std::string_view value)
{
    std::string iban = to_upper(remove_whitespace(value));
    if (iban.size() < 15 || iban.size() > 34)
        return std::nullopt;
    if (!is_ascii_upper(iban[0]) || !is_ascii_upper(iban[1]) || !is_ascii_digit(iban[2]) || !is_ascii_digit(iban[3]))
        return std::nullopt;
    if (!std::all_of(iban.begin(), iban.end(), [](char c) { return is_ascii_upper(c) || is_ascii_digit(c); }))
        return std::nullopt;
    return iban;
}

// The "IBAN:" tag's account, or in the structured form the "/IBAN/" field's.
std::optional<std::string> abn_amro_counter_account(std::string_view description)
{
    if (auto value = tagged_value(description, "IBAN:"))
        return shaped_iban(*value);
    if (auto value = structured_value(description, "/IBAN/"))
        return shaped_iban(*value);
    return std::nullopt;
}

std::optional<std::string> abn_amro_mutation_type(
    std::string_view description, const std::optional<std::string>& counterparty)
{
    auto at = earliest_tag(description);
    if (!at || *at == 0)
        return std::nullopt;
    std::string before = text::trim_white_space(description.substr(0, *at));
    if (before.empty() || count_code_points(before) > 48)
        return std::nullopt;
    if (counterparty && equal_ignoring_ascii_case(before, text::trim_white_space(*counterparty)))
        return std::nullopt;
    return before;
}

bool recognises_header(const HeaderLine& header)
{
    std::string_view text = header.lower;
    return (contains(text, "rekeningnummer") && contains(text, "transactiedatum"))
        || (contains(text, "mutatie") && contains(text, "beginsaldo"));
}

bool recognises_first_transaction(const HeaderLine& header)
{
    return is_abn_amro_transaction_line(header.text);
}

ParsedRow read_abn_amro_row(const Fields& fields)
{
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
    if (is_online_card_payment(description)) {
        row.mutation_type = "eCom";
        return row;
    }
    row.mutation_type = abn_amro_mutation_type(description, row.counterparty);
    row.counter_account = abn_amro_counter_account(description);
    row.memo = tagged_value(description, "Omschrijving:");
    return row;
}

}

const BankLayout ABN_AMRO_WITH_HEADER {
    .name = "abn_amro_with_header",
    .kind = BankKind::AbnAmro,
    .first_line = FirstLine::Header,
    .recognises = recognises_header,
    .split = FieldSplit::Tab,
    .least_fields = LEAST_FIELDS,
    .read_row = read_abn_amro_row,
    .hash = import_hash,
    .own_account_column = 0,
};

const BankLayout ABN_AMRO_TXT {
    .name = "abn_amro_txt",
    .kind = BankKind::AbnAmro,
    .first_line = FirstLine::Transaction,
    .recognises = recognises_first_transaction,
    .split = FieldSplit::Tab,
    .least_fields = LEAST_FIELDS,
    .read_row = read_abn_amro_row,
    .hash = import_hash,
    .own_account_column = 0,
};

std::optional<ParsedRow> parse_abn_amro_row(const Fields& fields)
{
    if (fields.size() < LEAST_FIELDS)
        return std::nullopt;
    return read_abn_amro_row(fields);
}

bool is_abn_amro_transaction_line(std::string_view line)
{
    if (!contains(line, "\t"))
        return false;
    Fields fields = split_tab_line(line);
    if (fields.size() != LEAST_FIELDS)
        return false;
    return eight_digit_date(without(fields[2], " \"")).has_value() && parse_amount(fields[6]).has_value();
}

std::optional<std::string> tagged_value(std::string_view text, std::string_view tag)
{
    auto at = text.find(tag);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(at + tag.size());
    if (auto next = earliest_tag(rest))
        rest = rest.substr(0, *next);
    return present_if_not_empty(text::trim_white_space(rest));
}

}
