#include "services/bank_file.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/stat.h>
#include <unistd.h>

#include "core/format.hpp"
#include "files/file_access.hpp"

namespace bank_file {

namespace {

// The code points of the bytes 0x80 to 0x9F in Windows-1252. The five bytes the code page leaves undefined map
// to the control characters of the same value, as browsers read them.
constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum class ByteOrder { LittleEndian, BigEndian };

// Spreadsheets save "Unicode text" as UTF-16 with a byte-order mark; without the mark UTF-16 is not guessed.
std::optional<ByteOrder> utf16_byte_order(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return ByteOrder::LittleEndian;
    if (bytes.starts_with("\xFE\xFF"))
        return ByteOrder::BigEndian;
    return std::nullopt;
}

// UTF-16 as UTF-8, the byte-order mark kept as U+FEFF as a UTF-8 file keeps its own; a lone surrogate or an odd
// last byte becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, ByteOrder order)
{
    auto unit_at = [&](std::size_t at) -> char16_t {
        auto first = static_cast<unsigned char>(bytes[at]);
        auto second = static_cast<unsigned char>(bytes[at + 1]);
        return order == ByteOrder::LittleEndian ? static_cast<char16_t>(first | (second << 8))
                                                : static_cast<char16_t>((first << 8) | second);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    for (; at + 1 < bytes.size(); at += 2) {
        char16_t unit = unit_at(at);
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && at + 3 < bytes.size()) {
            char16_t next = unit_at(at + 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                text::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00));
                at += 2;
                continue;
            }
        }
        text::append_utf8(out, high || low ? REPLACEMENT_CHARACTER : unit);
    }
    if (at < bytes.size())
        text::append_utf8(out, REPLACEMENT_CHARACTER);
    return out;
}

void append_windows_1252(std::string& out, std::string_view bytes)
{
    for (char character : bytes) {
        auto byte = static_cast<unsigned char>(character);
        if (byte < 0x80)
            out += character;
        else if (byte < 0xA0)
            text::append_utf8(out, WINDOWS_1252_HIGH[byte - 0x80]);
        else
            text::append_utf8(out, byte);
    }
}

// Whether the character at `at` is a control character other than TAB, CR and LF: C0, DEL, or C1 (which
// UTF-8 writes as 0xC2 0x80 to 0xC2 0x9F).
bool is_foreign_control_at(std::string_view text, std::size_t at)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\t' || byte == '\n' || byte == '\r')
        return false;
    if (byte < 0x20 || byte == 0x7F)
        return true;
    return byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F
        && static_cast<unsigned char>(text[at + 1]) >= 0x80;
}

bool has_readable_extension(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = name.substr(dot + 1);
    if (!text::is_valid_utf8(extension))
        return false;
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == "csv" || extension == "txt" || extension == "tab";
}

AppError read_failure(std::string_view path, std::string_view reason)
{
    return AppError::validation(text::format("Failed to read file '{}': {}", path, reason));
}

}

std::string decode_bank_text(std::string bytes)
{
    if (auto order = utf16_byte_order(bytes))
        return decode_utf16(bytes, *order);
    if (text::is_valid_utf8(bytes))
        return bytes;
    // A file put together from several exports can hold UTF-8 lines next to Windows-1252 ones, so each line is
    // read on its own. Line ends are ASCII and never part of a UTF-8 sequence, so cutting there splits none.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto end = rest.find_first_of("\r\n");
        std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
        std::string_view line = rest.substr(0, length);
        if (text::is_valid_utf8(line))
            out.append(line);
        else
            append_windows_1252(out, line);
        rest.remove_prefix(length);
    }
    return out;
}

namespace {

// The place of the first byte at or after `from` that may begin a foreign control character: C0 other than TAB,
// LF and CR, DEL, and the lead byte of C1; the text's size when there is none. A bank file holds hardly any, so
// the bytes are looked at sixteen at a time where the processor allows.
std::size_t next_suspect(std::string_view text, std::size_t from)
{
    static constexpr std::array<bool, 256> SUSPECT = [] {
        std::array<bool, 256> table {};
        for (int byte = 0; byte < 0x20; ++byte)
            table[static_cast<std::size_t>(byte)] = byte != '\t' && byte != '\n' && byte != '\r';
        table[0x7F] = true;
        table[0xC2] = true;
        return table;
    }();
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i highest_control = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i c1_lead = _mm_set1_epi8(static_cast<char>(0xC2));
    for (; at + 16 <= text.size(); at += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, highest_control), chunk);
        __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, tab), _mm_cmpeq_epi8(chunk, line_feed)),
            _mm_cmpeq_epi8(chunk, carriage_return));
        __m128i suspect = _mm_or_si128(_mm_andnot_si128(allowed, control),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, del), _mm_cmpeq_epi8(chunk, c1_lead)));
        if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(suspect)))
            return at + static_cast<std::size_t>(std::countr_zero(mask));
    }
#endif
    for (; at < text.size(); ++at)
        if (SUSPECT[static_cast<unsigned char>(text[at])])
            return at;
    return text.size();
}

}

namespace {

bool ends_line_at(std::string_view text, std::size_t at)
{
    return text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

// The number of lines of a text as staging splits them: LF, CR LF and CR alone each end one, and the last needs no
// end (empty text is one empty line).
std::size_t count_lines(std::string_view text)
{
    std::size_t lines = 1;
    for (std::size_t at = 0; at < text.size(); ++at)
        if (ends_line_at(text, at))
            ++lines;
    return lines;
}

AppError not_a_bank_text(std::string message)
{
    return coded_validation_error(NOT_A_BANK_FILE, std::move(message));
}

}

Result<CleanedBankText> clean_bank_text(std::string_view text)
{
    CleanedBankText cleaned;
    // The controls found, each with the byte count it takes: one, or two for C1 in UTF-8.
    std::vector<std::pair<std::size_t, std::size_t>> controls;
    std::size_t line = 1;
    std::size_t counted_to = 0;
    for (std::size_t at = next_suspect(text, 0); at < text.size(); at = next_suspect(text, at + 1)) {
        if (!is_foreign_control_at(text, at))
            continue;
        for (; counted_to < at; ++counted_to)
            if (ends_line_at(text, counted_to))
                ++line;
        if (line == 1)
            return std::unexpected(not_a_bank_text("This file is not a bank export: line 1 holds a control character"));
        if (cleaned.cleaned_lines.empty() || cleaned.cleaned_lines.back() != static_cast<std::int64_t>(line))
            cleaned.cleaned_lines.push_back(static_cast<std::int64_t>(line));
        std::size_t width = static_cast<unsigned char>(text[at]) == 0xC2 ? 2 : 1;
        controls.emplace_back(at, width);
        at += width - 1;
    }
    if (controls.empty())
        return cleaned;
    std::size_t lines = count_lines(text);
    std::size_t held = cleaned.cleaned_lines.size();
    if (held > 1 && held * 100 > lines)
        return std::unexpected(not_a_bank_text(
            text::format("This file is not a bank export: {} of its {} lines hold a control character", held, lines)));

    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto [at, width] : controls) {
        out.append(text.substr(from, at - from));
        out += ' ';
        from = at + width;
    }
    out.append(text.substr(from));
    cleaned.text = std::move(out);
    return cleaned;
}

Result<void> check_bank_file_extension(std::string_view path_text)
{
    if (!has_readable_extension(std::filesystem::path(std::string(path_text))))
        return std::unexpected(AppError::validation("Only .csv or .txt files can be read"));
    return {};
}

namespace {

Result<std::string> read_bank_file(std::string_view path_text, const std::filesystem::path& file, files::Links links)
{
    TRY(check_bank_file_extension(path_text));

    // A folder, a pipe or a device is refused before it is opened, and the open never waits on one.
    auto opened = files::open_regular_for_reading(file, links);
    if (!opened && opened.error().not_regular)
        return std::unexpected(AppError::validation(text::format("Not a regular file: '{}'", path_text)));
    if (!opened)
        return std::unexpected(read_failure(path_text, opened.error().message()));
    files::FileDescriptor descriptor = std::move(*opened);
    struct stat status { };
    if (::fstat(descriptor.get(), &status) != 0)
        return std::unexpected(read_failure(path_text, std::strerror(errno)));
    auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > MAX_BANK_FILE_BYTES)
        return std::unexpected(AppError::validation(text::format(
            "File '{}' is too large to import ({} bytes; max {} bytes)", path_text, size, MAX_BANK_FILE_BYTES)));

    // A file that shrank while it was read keeps what arrived; one that grew is cut at the size first seen,
    // which the limit above was checked against.
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t total = 0;
    while (total < bytes.size()) {
        ssize_t got = ::read(descriptor.get(), bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(read_failure(path_text, std::strerror(errno)));
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    bytes.resize(total);
    return decode_bank_text(std::move(bytes));
}

}

Result<std::string> read_bank_file_text(std::string_view path_text)
{
    return read_bank_file(path_text, std::filesystem::path(std::string(path_text)), files::Links::Follow);
}

Result<std::string> read_bank_file_text(std::string_view path_text, const std::filesystem::path& admitted)
{
    return read_bank_file(path_text, admitted, files::Links::Refuse);
}

}
