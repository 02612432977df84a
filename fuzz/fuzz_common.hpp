#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/utf8_text.hpp"
#include "services/bank_file.hpp"
#include "services/bank_layout.hpp"
#include "services/bank_statement.hpp"

// What every bank-file target checks besides not crashing: whatever the parser makes of valid UTF-8 stays valid
// UTF-8, so a staged row can always be written back to the page.
namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

inline void require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void check_text(const std::optional<std::string>& text, bool input_valid, const char* what)
{
    if (text && input_valid)
        require(text::is_valid_utf8(*text), what);
}

inline void check_row(const bank_statement::ParsedRow& row, bool input_valid)
{
    check_text(row.raw_date, input_valid, "raw_date");
    check_text(row.raw_amount, input_valid, "raw_amount");
    check_text(row.counterparty, input_valid, "counterparty");
    check_text(row.hash_counterparty, input_valid, "hash_counterparty");
    check_text(row.description, input_valid, "description");
    check_text(row.parsed_date, input_valid, "parsed_date");
    check_text(row.counter_account, input_valid, "counter_account");
    check_text(row.mutation_type, input_valid, "mutation_type");
    check_text(row.memo, input_valid, "memo");
    check_text(bank_statement::import_hash(row), input_valid, "hash");
    if (row.counterparty)
        check_text(bank_statement::normalize_counterparty(*row.counterparty), input_valid, "normalised counterparty");
}

// Runs one layout over every line of the input, split and read as staging reads them; a header that the layout
// recognises gives its separator as it does in staging.
inline void parse_lines(std::string_view text, const bank_statement::BankLayout& unit)
{
    using namespace bank_statement;
    bool valid = text::is_valid_utf8(text);
    auto lines = split_lines(text);
    FileLayout layout { &unit, std::nullopt };
    if (auto detected = detect_layout(lines.front()); detected && detected->layout == &unit)
        layout = *detected;
    for (std::string_view line : lines) {
        LineRead read = read_line(layout, line);
        if (read.row)
            check_row(*read.row, valid);
    }
}

}
