#include <string>

#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto cents = bank_statement::parse_amount(fuzz::as_text(data, size));
    if (!cents)
        return 0;
    // Every amount read can be written back plainly and reads as the same value.
    std::int64_t value = *cents;
    std::string written = (value < 0 ? "-" : "") + std::to_string(value < 0 ? -(value / 100) : value / 100) + ","
        + std::to_string(value < 0 ? -(value % 100) : value % 100);
    if ((value < 0 ? -(value % 100) : value % 100) < 10)
        written.insert(written.size() - 1, "0");
    fuzz::require(bank_statement::parse_amount(written) == value, "amount round trip");
    return 0;
}
