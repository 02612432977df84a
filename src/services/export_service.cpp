#include "services/export_service.hpp"

#include <cstdio>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "db/format.hpp"
#include "repositories/budget_repo.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/transaction_split_repo.hpp"

namespace export_service {

namespace {

using Ordered = nlohmann::ordered_json;

// One field of a CSV record: quoted only when it holds a comma, a quote or a line break, quotes doubled.
void append_field(std::string& out, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

template <class T> Ordered optional_value(const std::optional<T>& value)
{
    return value ? Ordered(*value) : Ordered(nullptr);
}

Result<std::string> pretty(const Ordered& value)
{
    try {
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(AppError::validation(text::format("Serialization error: {}", error.what())));
    }
}

// Appends the UTF-8 sequence at `at` when it is well formed, else U+FFFD; answers the bytes consumed.
std::size_t append_lossy(std::string& out, std::string_view text, std::size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        out += text[at];
        return 1;
    }
    std::size_t length = byte >= 0xC2 && byte <= 0xDF ? 2
        : byte >= 0xE0 && byte <= 0xEF                ? 3
        : byte >= 0xF0 && byte <= 0xF4                ? 4
                                                      : 0;
    bool ok = length > 0 && text.size() - at >= length;
    for (std::size_t i = 1; ok && i < length; ++i)
        ok = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    if (ok && length >= 3) {
        auto second = static_cast<unsigned char>(text[at + 1]);
        ok = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second > 0x9F) && !(byte == 0xF0 && second < 0x90)
            && !(byte == 0xF4 && second > 0x8F);
    }
    if (!ok) {
        out += "\xEF\xBF\xBD";
        return 1;
    }
    out.append(text.substr(at, length));
    return length;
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
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return "'" + std::string(text);
    return std::string(text);
}

std::string format_amount(std::int64_t cents)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(cents) / 100.0);
    return text;
}

Result<std::vector<Transaction>> load_export_transactions(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month)
{
    if (year && month)
        return transaction_repo::list_transactions_for_month(connection, person_id, *year, *month);
    if (!year && !month)
        return transaction_repo::list_all_transactions(connection, person_id);
    return std::unexpected(
        AppError::validation("Export scope must be a full month (year AND month) or all transactions (neither)."));
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> transaction_allocations(
    db::Connection& connection, const Transaction& transaction)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> shares;
    if (transaction.has_splits) {
        for (const TransactionSplit& split : TRY(transaction_split_repo::list_splits(connection, transaction.id)))
            shares.emplace_back(split.category_id, split.amount);
    }
    if (shares.empty())
        shares.emplace_back(transaction.category_id, transaction.amount);
    return shares;
}

Result<std::string> transactions_csv(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month)
{
    auto transactions = TRY(load_export_transactions(connection, person_id, year, month));
    std::unordered_map<std::int64_t, std::string> names;
    for (Category& category : TRY(category_repo::list_all_categories(connection, person_id)))
        names.emplace(category.id, std::move(category.name));

    std::string out = "Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n";
    out.reserve(transactions.size() * 96 + out.size());
    for (const Transaction& transaction : transactions) {
        std::string tail;
        for (const auto* cell :
            { &transaction.description, &transaction.counter_account, &transaction.mutation_type, &transaction.memo }) {
            tail += ',';
            append_field(tail, csv_safe_cell(cell->value_or("")));
        }
        for (const auto& [category_id, amount] : TRY(transaction_allocations(connection, transaction))) {
            append_field(out, transaction.date);
            out += ',';
            append_field(out, transaction.flow_type);
            out += ',';
            auto name = names.find(category_id);
            append_field(out, name == names.end() ? std::string() : csv_safe_cell(name->second));
            out += ',';
            out += format_amount(amount);
            out += tail;
            out += '\n';
        }
    }
    return out;
}

Result<std::string> transactions_json(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month)
{
    auto transactions = TRY(load_export_transactions(connection, person_id, year, month));
    Ordered list = Ordered::array();
    for (const Transaction& t : transactions) {
        Ordered allocations = Ordered::array();
        for (const auto& [category_id, amount] : TRY(transaction_allocations(connection, t)))
            allocations.push_back(Ordered { { "category_id", category_id }, { "amount", amount } });
        list.push_back(Ordered { { "id", t.id }, { "person_id", t.person_id }, { "account_id", t.account_id },
            { "destination_account_id", optional_value(t.destination_account_id) }, { "date", t.date },
            { "effective_date", t.effective_date }, { "flow_type", t.flow_type }, { "category_id", t.category_id },
            { "amount", t.amount }, { "description", optional_value(t.description) },
            { "recurring_id", optional_value(t.recurring_id) },
            { "generated_for_period", optional_value(t.generated_for_period) },
            { "import_hash", optional_value(t.import_hash) }, { "import_batch_id", optional_value(t.import_batch_id) },
            { "counterparty", optional_value(t.counterparty) }, { "is_refund", t.is_refund },
            { "counter_account", optional_value(t.counter_account) },
            { "mutation_type", optional_value(t.mutation_type) }, { "memo", optional_value(t.memo) },
            { "has_splits", t.has_splits }, { "split_category_ids", t.split_category_ids },
            { "allocations", std::move(allocations) } });
    }
    return pretty(list);
}

Result<std::string> budgets_json(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    Ordered list = Ordered::array();
    for (const Budget& b : TRY(budget_repo::list_for_month(connection, person_id, year, month)))
        list.push_back(Ordered { { "id", b.id }, { "person_id", b.person_id }, { "category_id", b.category_id },
            { "year", b.year }, { "month", b.month }, { "planned_amount", b.planned_amount },
            { "is_locked", b.is_locked } });
    return pretty(list);
}

std::string path_text(const std::string& native)
{
    std::string out;
    out.reserve(native.size());
    for (std::size_t at = 0; at < native.size();)
        at += append_lossy(out, native, at);
    return out;
}

}
