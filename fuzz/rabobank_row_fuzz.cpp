/*
 * Reads the input's lines with the Rabobank layout and checks their rows.
 */
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::parse_lines(fuzz::as_text(data, size), bank_statement::RABOBANK_CURRENT_ACCOUNT);
    return 0;
}
