#include "services/export_service.hpp"

#include <charconv>
#include <concepts>
#include <cstdio>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "core/utf8_text.hpp"
#include "repositories/budget_repo.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/transaction_split_repo.hpp"

namespace export_service {

namespace {

// Whether a spreadsheet would read a cell that begins like the text as a formula.
bool starts_like_a_formula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// Whether a CSV field holding the text must be quoted: it holds a comma, a quote or a line break.
bool needs_quotes(std::string_view text)
{
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

void append_quoted(std::string& out, std::string_view prefix, std::string_view text)
{
    out += '"';
    out += prefix;
    for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
        out.append(text.data(), quote + 1);
        out += '"';
        text.remove_prefix(quote + 1);
    }
    out += text;
    out += '"';
}

// One field of a CSV record: quoted only when it holds a comma, a quote or a line break, quotes doubled.
void append_field(std::string& out, std::string_view field)
{
    if (!needs_quotes(field)) {
        out += field;
        return;
    }
    append_quoted(out, {}, field);
}

// The field of the cell `csv_safe_cell` makes of the text, written without making the cell first.
void append_safe_field(std::string& out, std::string_view text)
{
    std::string_view prefix = starts_like_a_formula(text) ? "'" : "";
    if (!needs_quotes(text)) {
        out += prefix;
        out += text;
        return;
    }
    append_quoted(out, prefix, text);
}

// The indented layout of the export files, written straight into one text: each element or member on its own
// line two spaces deeper than its bracket, ": " after a key, "[]" and "{}" when empty, no line feed at the end.
// Text that is not UTF-8 cannot be written as JSON; the first such text is remembered as the writer's failure.
class PrettyJson {
public:
    explicit PrettyJson(std::string& out)
        : m_out(out)
        , m_strings(out)
    {
    }

    void open(char bracket)
    {
        m_out += bracket;
        m_empty.push_back(true);
    }

    void close(char bracket)
    {
        bool empty = m_empty.back();
        m_empty.pop_back();
        if (!empty)
            new_line();
        m_out += bracket;
    }

    // Starts the next element of the innermost list.
    void element()
    {
        if (!m_empty.back())
            m_out += ',';
        m_empty.back() = false;
        new_line();
    }

    // Starts the next member of the innermost object; member names are the program's own and need no escaping.
    void key(std::string_view name)
    {
        element();
        m_out += '"';
        m_out += name;
        m_out += "\": ";
    }

    template <class T> void field(std::string_view name, const T& value)
    {
        key(name);
        write(value);
    }

    void write(std::int64_t value) { append_integer(value); }
    void write(std::int32_t value) { append_integer(value); }
    void write(bool value) { m_out += value ? "true" : "false"; }
    void write(const std::string& text)
    {
        if (!text::is_valid_utf8(text)) {
            remember_failure(text);
            return;
        }
        m_strings.write_string(text);
    }
    template <class T> void write(const std::optional<T>& value)
    {
        if (value)
            write(*value);
        else
            m_out += "null";
    }
    void write(const std::vector<std::int64_t>& values)
    {
        open('[');
        for (std::int64_t value : values) {
            element();
            write(value);
        }
        close(']');
    }

    // Every member of a described record, in the record's order, into the innermost object.
    template <record::Described Record> void members(const Record& value)
    {
        record::each_field<Record>(
            [&](auto, const auto& described) { field(described.name, value.*(described.member)); });
    }

    const std::optional<std::string>& failure() const { return m_failure; }

private:
    template <std::integral T> void append_integer(T value)
    {
        char digits[24];
        m_out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    void new_line()
    {
        m_out += '\n';
        m_out.append(2 * m_empty.size(), ' ');
    }

    // The general JSON library words the failure for a text that is not UTF-8.
    void remember_failure(const std::string& text)
    {
        if (m_failure)
            return;
        try {
            (void)nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
            m_failure = "invalid UTF-8";
        } catch (const nlohmann::json::exception& error) {
            m_failure = error.what();
        }
    }

    std::string& m_out;
    // Writes texts with the escapes of every other JSON answer.
    JsonWriter m_strings;
    std::vector<bool> m_empty;
    std::optional<std::string> m_failure;
};

// The writer's failure, if any, as the export's error.
Result<void> finished(const PrettyJson& json)
{
    if (json.failure())
        return std::unexpected(AppError::validation(text::format("Serialization error: {}", *json.failure())));
    return {};
}

}

std::string default_file_name(std::string_view stem, std::string_view extension, std::optional<std::int32_t> year,
    std::optional<std::int32_t> month)
{
    if (!year || !month)
        return text::format("{}_all.{}", stem, extension);
    char period[32];
    std::snprintf(period, sizeof period, "%04d-%02d", *year, *month);
    return text::format("{}_{}.{}", stem, std::string_view(period), extension);
}

std::string csv_safe_cell(std::string_view text)
{
    if (starts_like_a_formula(text))
        return "'" + std::string(text);
    return std::string(text);
}

void append_amount(std::string& out, std::int64_t cents)
{
    // The amount is the cents divided by 100 as a double, rounded to two decimals. Below 10^14 cents the double lies
    // so close to the exact quotient that the rounding always gives the cents back, so the digits are written from
    // the integer; a larger amount goes through the double.
    constexpr std::int64_t EXACT_BELOW = 100'000'000'000'000;
    if (cents <= -EXACT_BELOW || cents >= EXACT_BELOW) {
        char text[48];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(cents) / 100.0);
        out += text;
        return;
    }
    if (cents < 0)
        out += '-';
    auto magnitude = static_cast<std::uint64_t>(cents < 0 ? -cents : cents);
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr;
    out.append(digits, end);
    out += '.';
    out += static_cast<char>('0' + magnitude % 100 / 10);
    out += static_cast<char>('0' + magnitude % 10);
}

std::string format_amount(std::int64_t cents)
{
    std::string text;
    append_amount(text, cents);
    return text;
}

namespace {

Result<void> check_export_scope(std::optional<std::int32_t> year, std::optional<std::int32_t> month)
{
    if (year.has_value() != month.has_value())
        return std::unexpected(
            AppError::validation("Export scope must be a full month (year AND month) or all transactions (neither)."));
    return {};
}

// Hands the text on once it has grown to a piece, and empties it for the next.
Result<void> pass_on_full_piece(std::string& out, const ExportSink& sink)
{
    if (out.size() < EXPORT_PIECE_BYTES)
        return {};
    TRY(sink(out));
    out.clear();
    return {};
}

// Room for a piece and the longest record that may follow it before it is passed on.
void reserve_piece(std::string& out)
{
    out.reserve(EXPORT_PIECE_BYTES + 64 * 1024);
}

}

Result<void> visit_export_transactions(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month,
    const transaction_repo::TransactionVisit& visit)
{
    TRY(check_export_scope(year, month));
    if (year && month)
        return transaction_repo::visit_transactions_for_month(connection, person_id, *year, *month, visit);
    return transaction_repo::visit_all_transactions(connection, person_id, visit);
}

Result<TransactionAllocations> TransactionAllocations::load(db::Connection& connection, std::int64_t person_id)
{
    TransactionAllocations allocations;
    TRY(transaction_split_repo::visit_split_shares_of_person(
        connection, person_id, [&](const transaction_split_repo::SplitShare& share) -> Result<void> {
            allocations.m_transactions.push_back(share.transaction_id);
            allocations.m_shares.emplace_back(share.category_id, share.amount);
            return {};
        }));
    return allocations;
}

std::span<const std::pair<std::int64_t, std::int64_t>> TransactionAllocations::parts(std::int64_t transaction_id) const
{
    auto [first, last] = std::ranges::equal_range(m_transactions, transaction_id);
    return std::span(m_shares).subspan(
        static_cast<std::size_t>(first - m_transactions.begin()), static_cast<std::size_t>(last - first));
}

std::span<const std::pair<std::int64_t, std::int64_t>> TransactionAllocations::of(const Transaction& transaction)
{
    if (auto split = parts(transaction.id); !split.empty())
        return split;
    m_whole = { transaction.category_id, transaction.amount };
    return { &m_whole, 1 };
}

Result<void> write_transactions_csv(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month, const ExportSink& sink)
{
    TRY(check_export_scope(year, month));
    // Each category's name as its field, written once for the whole export.
    std::unordered_map<std::int64_t, std::string> name_fields;
    for (const Category& category : TRY(category_repo::list_all_categories(connection, person_id)))
        append_safe_field(name_fields[category.id], category.name);
    auto allocations = TRY(TransactionAllocations::load(connection, person_id));

    std::string out;
    reserve_piece(out);
    out = "Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n";
    std::string tail;
    TRY(visit_export_transactions(
        connection, person_id, year, month, [&](const Transaction& transaction) -> Result<void> {
            tail.clear();
            for (const auto* cell : { &transaction.description, &transaction.counter_account,
                     &transaction.mutation_type, &transaction.memo }) {
                tail += ',';
                if (*cell)
                    append_safe_field(tail, **cell);
            }
            // A refund gives money back: written negative, so that a column sum is what was really spent.
            std::int64_t sign = transaction.is_refund ? -1 : 1;
            for (const auto& [category_id, amount] : allocations.of(transaction)) {
                append_field(out, transaction.date);
                out += ',';
                append_field(out, transaction.flow_type);
                out += ',';
                if (auto name = name_fields.find(category_id); name != name_fields.end())
                    out += name->second;
                out += ',';
                append_amount(out, sign * amount);
                out += tail;
                out += '\n';
            }
            return pass_on_full_piece(out, sink);
        }));
    return sink(out);
}

Result<void> write_transactions_json(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month, const ExportSink& sink)
{
    TRY(check_export_scope(year, month));
    auto allocations = TRY(TransactionAllocations::load(connection, person_id));
    std::string out;
    reserve_piece(out);
    PrettyJson json(out);
    json.open('[');
    // One record for every row, so that its texts keep their memory from row to row.
    Transaction row {};
    TRY(visit_export_transactions(connection, person_id, year, month, [&](const Transaction& t) -> Result<void> {
        json.element();
        json.open('{');
        // The row as its record is written everywhere else, then its allocations. The walk leaves out what the
        // split parts say; the parts read up front say the same.
        row = t;
        auto split = allocations.parts(t.id);
        row.has_splits = !split.empty();
        for (const auto& [category_id, amount] : split)
            row.split_category_ids.push_back(category_id);
        json.members(row);
        json.key("allocations");
        json.open('[');
        for (const auto& [category_id, amount] : allocations.of(t)) {
            json.element();
            json.open('{');
            json.field("category_id", category_id);
            json.field("amount", amount);
            json.close('}');
        }
        json.close(']');
        json.close('}');
        return pass_on_full_piece(out, sink);
    }));
    json.close(']');
    TRY(sink(out));
    return finished(json);
}

Result<std::string> budgets_json(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    auto budgets = TRY(budget_repo::list_for_month(connection, person_id, year, month));
    std::string out;
    PrettyJson json(out);
    json.open('[');
    for (const Budget& b : budgets) {
        json.element();
        json.open('{');
        json.field("id", b.id);
        json.field("person_id", b.person_id);
        json.field("category_id", b.category_id);
        json.field("year", b.year);
        json.field("month", b.month);
        json.field("planned_amount", b.planned_amount);
        json.field("is_locked", b.is_locked);
        json.close('}');
    }
    json.close(']');
    TRY(finished(json));
    return out;
}

}
