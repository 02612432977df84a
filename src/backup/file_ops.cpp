#include "backup/file_ops.hpp"

#include <atomic>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

// Temporary copies are hidden files with a prefix no stored document name (hexadecimal digits) can have.
constexpr std::string_view PARTIAL_COPY_PREFIX = ".partial-";

// The counter of the names that unique_temporary_name gives; durable writes draw theirs from their own helper.
std::atomic<std::uint64_t> temporary_counter { 0 };

// The sequence at the start of a non-empty text: how many bytes it spans and whether it is well-formed UTF-8.
// An ill-formed one spans its lead byte and the continuation bytes that could still have belonged to it (its
// "maximal subpart"), so each such stretch becomes one replacement character, as the Unicode standard advises.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence next_sequence(std::string_view text)
{
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return { 1, true };
    std::size_t expected = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        expected = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        expected = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        expected = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return { 1, false };
    }
    std::size_t length = 1;
    while (length < expected && length < text.size()) {
        auto byte = static_cast<unsigned char>(text[length]);
        if (byte < low || byte > high)
            break;
        low = 0x80;
        high = 0xbf;
        ++length;
    }
    return { length, length == expected };
}

}

std::string path_text(const std::filesystem::path& path)
{
    std::string_view bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        auto [length, valid] = next_sequence(bytes);
        if (valid)
            text.append(bytes.substr(0, length));
        else
            text += "\xEF\xBF\xBD";
        bytes.remove_prefix(length);
    }
    return text;
}

bool has_metadata(const std::filesystem::path& path)
{
    struct stat details { };
    return stat(path.c_str(), &details) == 0;
}

std::string unique_temporary_name(std::string_view base)
{
    return std::string(base) + std::to_string(getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1));
}

Result<void> copy_file_whole(const file_access::FileDescriptor& source, const std::filesystem::path& target)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        return std::unexpected(AppError::validation(std::make_error_code(std::errc::file_exists).message()));
    db::DurableFile copy = TRY(db::DurableFile::create(
        target.parent_path(), std::string(PARTIAL_COPY_PREFIX) + target.filename().string() + "-", ""));
    TRY(copy.copy_from(source));
    return copy.commit(target, db::Replace::Never);
}

void sweep_partial_copies(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().filename().native().starts_with(PARTIAL_COPY_PREFIX)) {
            std::error_code ignored;
            std::filesystem::remove(entries->path(), ignored);
        }
    }
}

}
