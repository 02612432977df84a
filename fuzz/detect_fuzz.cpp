#include <string>

#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace bank_statement;
    using namespace bank_file;
    std::string_view text = fuzz::as_text(data, size);
    if (auto layout = detect_layout(text))
        fuzz::require(
            !layout->first_line_is_row() || layout->kind() == BankKind::AbnAmro, "only ABN AMRO files lack a header");
    // Every layout's own reading takes any line, recognised or not.
    for (const BankLayout* unit : known_layouts())
        (void)read_line(FileLayout { unit, std::nullopt }, text);
    // Any bytes a file reader is handed come out as valid UTF-8, and valid UTF-8 comes out unchanged.
    std::string decoded = decode_bank_text(std::string(text));
    fuzz::require(text::is_valid_utf8(decoded), "decoded text is UTF-8");
    if (text::is_valid_utf8(text))
        fuzz::require(decoded == text, "UTF-8 passes unchanged");
    return 0;
}
