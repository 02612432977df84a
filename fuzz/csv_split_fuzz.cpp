/*
 * Splits the input as one line in four ways and aborts when a split gives no field or valid UTF-8
 * yields an invalid field.
 */
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bank_statement;
    std::string_view line = fuzz::as_text(data, size);
    bool valid = text::is_valid_utf8(line);
    for (const Fields& fields :
        { split_csv_line(line), split_csv_line_on(line, ';'), split_csv_line_on(line, ','), split_tab_line(line) }) {
        fuzz::require(!fields.empty(), "a split gives at least one field");
        for (const auto& field : fields)
            fuzz::check_text(field, valid, "field");
    }
    return 0;
}
