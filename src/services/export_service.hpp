#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "repositories/transaction_repo.hpp"

// The contents of the export files, made from what the profile's ledger holds: the transactions' files as their
// rows are read, handed on in pieces, so that an export of any size holds only a piece at a time. Exports only read:
// no audit row, no event.
namespace export_service {

// "transactions_2024-03.csv" for a month, "transactions_all.csv" otherwise (also when only one of the two is given).
std::string default_file_name(std::string_view stem, std::string_view extension, std::optional<std::int32_t> year,
    std::optional<std::int32_t> month);

// A cell that a spreadsheet would read as a formula gets an apostrophe in front.
std::string csv_safe_cell(std::string_view text);
// The cents as a decimal amount with two digits after a point: 5 gives "0.05".
std::string format_amount(std::int64_t cents);
// The same, appended to a text.
void append_amount(std::string& out, std::int64_t cents);

// Hands `visit` the transactions of the export's scope, newest first: both year and month (one budget month, by
// effective date) or neither (everything). The rows are read one at a time, so an export of a whole ledger holds
// only the text it writes.
[[nodiscard]] Result<void> visit_export_transactions(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month,
    const transaction_repo::TransactionVisit& visit);

// The category shares of the profile's split transactions, read once for a whole export and kept as compactly as
// they can be (24 bytes a part), so that even a ledger of millions of rows holds them in a few megabytes.
class TransactionAllocations {
public:
    [[nodiscard]] static Result<TransactionAllocations> load(db::Connection& connection, std::int64_t person_id);

    // The (category, amount) split parts of one transaction in order; none when it is not split.
    std::span<const std::pair<std::int64_t, std::int64_t>> parts(std::int64_t transaction_id) const;
    // The shares of one transaction: its split parts, or its own category and amount.
    std::span<const std::pair<std::int64_t, std::int64_t>> of(const Transaction& transaction);

private:
    // The parts' transactions in ascending order, and at the same place in m_shares each part's category and amount.
    std::vector<std::int64_t> m_transactions;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_shares;
    std::pair<std::int64_t, std::int64_t> m_whole {};
};

// Where an export's text goes as it is made: every piece in order, the last one possibly empty. A piece that cannot
// be taken ends the export with that error.
using ExportSink = std::function<Result<void>(std::string_view)>;

// The export's text is handed to the sink in pieces of about this size.
inline constexpr std::size_t EXPORT_PIECE_BYTES = 1 << 20;

[[nodiscard]] Result<void> write_transactions_csv(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month, const ExportSink& sink);
// A text that is not UTF-8 fails the export once everything else was written; the sink has then taken an incomplete
// file, which the caller must not keep.
[[nodiscard]] Result<void> write_transactions_json(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int32_t> year, std::optional<std::int32_t> month, const ExportSink& sink);
[[nodiscard]] Result<std::string> budgets_json(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);

}
