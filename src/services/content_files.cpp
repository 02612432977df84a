#include "services/content_files.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "core/format.hpp"
#include "core/text_helpers.hpp"
#include "files/atomic_file.hpp"
#include "files/file_access.hpp"

namespace content_files {

namespace {

using files::FileDescriptor;

constexpr std::size_t DIGEST_DIGITS = 64;
constexpr std::size_t READ_CHUNK = 1 << 20;

bool is_lower_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_well_formed_utf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

// The last component of a path as the platform names it: trailing slashes and "." components do not count, and a
// path that ends in ".." names no file.
std::optional<std::string_view> last_component(std::string_view path)
{
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto component = path.substr(start, end - start);
        if (!component.empty() && component != ".")
            last = component;
        start = end + 1;
    }
    if (last == "..")
        return std::nullopt;
    return last;
}

struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context { EVP_MD_CTX_new(), &EVP_MD_CTX_free };

    DigestContext() { EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr); }
    void update(const void* data, std::size_t size) { EVP_DigestUpdate(context.get(), data, size); }
    std::string finish_hex()
    {
        std::uint8_t digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest, &length);
        std::string text;
        text::hex_lower(std::span<const std::uint8_t>(digest, length), text);
        return text;
    }
};

// Whether the file holds exactly this content, judged by its size first and then by its digest. Anything but a
// regular file under the name does not, and is replaced.
bool holds_content(const std::filesystem::path& path, std::size_t size, std::string_view digest_hex)
{
    auto opened = files::open_regular_for_reading(path, files::Links::Follow);
    if (!opened)
        return false;
    FileDescriptor file = std::move(*opened);
    struct stat status;
    if (::fstat(file.get(), &status) != 0 || static_cast<std::size_t>(status.st_size) != size)
        return false;
    DigestContext digest;
    std::vector<std::uint8_t> buffer(std::min(READ_CHUNK, size + 1));
    std::size_t total = 0;
    for (;;) {
        ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        digest.update(buffer.data(), static_cast<std::size_t>(got));
        total += static_cast<std::size_t>(got);
    }
    return total == size && digest.finish_hex() == digest_hex;
}

AppError system_failure(int error_number)
{
    return AppError::validation(std::generic_category().message(error_number));
}

}

std::string sha256_hex(std::span<const std::uint8_t> content)
{
    DigestContext digest;
    digest.update(content.data(), content.size());
    return digest.finish_hex();
}

std::optional<std::string> lower_case_extension(std::string_view file_name)
{
    if (!is_well_formed_utf8(file_name))
        return std::nullopt;
    auto component = last_component(file_name);
    if (!component)
        return std::nullopt;
    auto dot = component->rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    auto extension = component->substr(dot + 1);
    icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(extension.data(), static_cast<std::int32_t>(extension.size())));
    text.toLower(icu::Locale::getRoot());
    std::string lowered;
    text.toUTF8String(lowered);
    return lowered;
}

std::string stored_file_name(std::string_view digest_hex, std::string_view original_filename)
{
    std::string name(digest_hex);
    if (auto extension = lower_case_extension(original_filename)) {
        name += '.';
        name += *extension;
    }
    return name;
}

bool is_stored_file_name(std::string_view name)
{
    if (name.size() < DIGEST_DIGITS)
        return false;
    for (std::size_t i = 0; i < DIGEST_DIGITS; ++i)
        if (!is_lower_hex_digit(name[i]))
            return false;
    if (name.size() == DIGEST_DIGITS)
        return true;
    if (name[DIGEST_DIGITS] != '.')
        return false;
    return name.substr(DIGEST_DIGITS + 1).find_first_of(std::string_view("./\\\0", 4)) == std::string_view::npos;
}

Result<void> store(const std::filesystem::path& folder, std::string_view name, std::span<const std::uint8_t> content,
    std::string_view digest_hex)
{
    // The platform's file names end at a NUL; a name holding one would write some other file.
    if (name.find('\0') != std::string_view::npos)
        return std::unexpected(system_failure(EINVAL));
    std::filesystem::path target = folder / std::string(name);
    if (holds_content(target, content.size(), digest_hex))
        return {};
    // Should the new name be lost in a crash after all, the next upload of the content writes it again.
    files::DurableFile file = TRY(files::DurableFile::create(folder, ".tarnovelle-document-", ".tmp"));
    TRY(file.write(content));
    return file.commit(target, files::Replace::Existing);
}

Result<std::vector<std::uint8_t>> read(const std::filesystem::path& folder, std::string_view name)
{
    if (!is_stored_file_name(name))
        return std::unexpected(system_failure(ENOENT));
    // Only a regular file holds a content: a pipe or a device under the name would answer nothing or never end.
    auto opened = files::open_regular_for_reading(folder / std::string(name), files::Links::Follow);
    if (!opened)
        return std::unexpected(AppError::validation(opened.error().message()));
    FileDescriptor file = std::move(*opened);
    struct stat status;
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(system_failure(errno));
    std::vector<std::uint8_t> content;
    // The size is only the first guess: the file is read to its end, whatever it has become meanwhile.
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == content.size())
            content.resize(content.size() * 2);
        ssize_t got = ::read(file.get(), content.data() + total, content.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(system_failure(errno));
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    content.resize(total);
    return content;
}

void remove(const std::filesystem::path& folder, std::string_view name)
{
    if (!is_stored_file_name(name))
        return;
    // unlink, not a general remove: an empty folder that happens to carry the name stays.
    (void)::unlink((folder / std::string(name)).c_str());
}

}
