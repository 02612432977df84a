#include "services/bank_file.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "db/file_access.hpp"
#include "db/format.hpp"

namespace import_service {

namespace {

// The code points of the bytes 0x80 to 0x9F in Windows-1252. The five bytes the code page leaves undefined map
// to the control characters of the same value, as browsers read them.
constexpr std::array<char16_t, 32> WINDOWS_1252_HIGH = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool has_readable_extension(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension))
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
    if (is_valid_utf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char character : bytes) {
        auto byte = static_cast<unsigned char>(character);
        if (byte < 0x80)
            out += character;
        else if (byte < 0xA0)
            append_utf8(out, WINDOWS_1252_HIGH[byte - 0x80]);
        else
            append_utf8(out, byte);
    }
    return out;
}

Result<void> check_bank_file_extension(std::string_view path_text)
{
    if (!has_readable_extension(std::filesystem::path(std::string(path_text))))
        return std::unexpected(AppError::validation("Only .csv or .txt files can be read"));
    return {};
}

namespace {

Result<std::string> read_bank_file(
    std::string_view path_text, const std::filesystem::path& file, file_access::Links links)
{
    TRY(check_bank_file_extension(path_text));

    // A folder, a pipe or a device is refused before it is opened, and the open never waits on one.
    auto opened = file_access::open_regular_for_reading(file, links);
    if (!opened && opened.error().not_regular)
        return std::unexpected(AppError::validation(text::format("Not a regular file: '{}'", path_text)));
    if (!opened)
        return std::unexpected(read_failure(path_text, opened.error().message()));
    file_access::FileDescriptor descriptor = std::move(*opened);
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
    return read_bank_file(path_text, std::filesystem::path(std::string(path_text)), file_access::Links::Follow);
}

Result<std::string> read_bank_file_text(std::string_view path_text, const std::filesystem::path& admitted)
{
    return read_bank_file(path_text, admitted, file_access::Links::Refuse);
}

}
