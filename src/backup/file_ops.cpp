/*
 * Copies, hashes and identifies files for the backup code. Both copy functions fill a hidden
 * temporary file in the target's folder and then commit it, one refusing a taken name and the
 * other replacing what is there. Their shared name prefix is how sweep_partial_copies recognises
 * what an interrupted copy left behind. Copying and hashing work on descriptors the caller has
 * opened, while identities are taken from paths.
 */
#include "backup/file_ops.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/snapshot_io.hpp"

namespace backup {

namespace {

// Temporary copies are hidden files with a prefix no stored document name (hexadecimal digits) can have.
constexpr std::string_view PARTIAL_COPY_PREFIX = ".partial-";

// The counter of the names that unique_temporary_name gives; durable writes draw theirs from their own helper.
std::atomic<std::uint64_t> temporary_counter { 0 };

}

bool has_metadata(const std::filesystem::path& path)
{
    struct stat details { };
    return stat(path.c_str(), &details) == 0;
}

std::string unique_temporary_name(std::string_view base)
{
    // With the base "x-", process 42 gets "x-42-0" and then "x-42-1"; the atomic step keeps two
    // threads from drawing the same number.
    return std::string(base) + std::to_string(getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1));
}

Result<void> copy_file_whole(const files::FileDescriptor& source, const std::filesystem::path& target)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as taken too. Finding it
    // here spares the copying; Replace::Never covers a target that appears later.
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        return std::unexpected(AppError::validation(std::make_error_code(std::errc::file_exists).message()));
    files::DurableFile copy = TRY(files::DurableFile::create(
        target.parent_path(), std::string(PARTIAL_COPY_PREFIX) + target.filename().string() + "-", ""));
    TRY(copy.copy_from(source));
    return copy.commit(target, files::Replace::Never);
}

Result<void> copy_file_over(const files::FileDescriptor& source, const std::filesystem::path& target)
{
    files::DurableFile copy = TRY(files::DurableFile::create(
        target.parent_path(), std::string(PARTIAL_COPY_PREFIX) + target.filename().string() + "-", ""));
    TRY(copy.copy_from(source));
    return copy.commit(target, files::Replace::Existing);
}

std::optional<std::string> content_digest(const files::FileDescriptor& file)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context { EVP_MD_CTX_new(), &EVP_MD_CTX_free };
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        // A signal came before any byte was read, so nothing is lost by reading again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    // A descriptor that cannot seek, such as a pipe, gets no digest even though it was read to its
    // end.
    if (::lseek(file.get(), 0, SEEK_SET) != 0)
        return std::nullopt;
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned int at = 0; at < length; ++at) {
        // High half first: the byte 0x3f becomes "3f", so the 32 bytes of SHA-256 give 64
        // characters.
        text += DIGITS[digest[at] >> 4];
        text += DIGITS[digest[at] & 0xf];
    }
    return text;
}

std::optional<std::string_view> digest_in_name(std::string_view file_name)
{
    constexpr std::size_t DIGEST_LENGTH = 64;
    // Exactly 64 characters pass, as do longer names with a dot at index 64; the size test comes
    // first so that this index exists when it is read.
    if (file_name.size() < DIGEST_LENGTH || (file_name.size() > DIGEST_LENGTH && file_name[DIGEST_LENGTH] != '.'))
        return std::nullopt;
    auto digest = file_name.substr(0, DIGEST_LENGTH);
    if (!std::ranges::all_of(digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    // The view points into the caller's file name and is valid only as long as that text.
    return digest;
}

Result<bool> write_folded_copy(const std::filesystem::path& database, files::DurableFile& target)
{
    auto copied = TRY(db::copy_folded_file(
        database, [&](std::span<const std::uint8_t> bytes) -> Result<void> { return target.write(bytes); }));
    return copied == db::FileCopy::Copied;
}

FileIdentity FileIdentity::of(const std::filesystem::path& path, Links links)
{
    struct stat details { };
    // Any failure counts as absent, not just a missing file, and two absent identities compare
    // equal.
    if ((links == Links::Followed ? stat(path.c_str(), &details) : lstat(path.c_str(), &details)) != 0)
        return {};
    return { .present = true,
        .device = details.st_dev,
        .inode = details.st_ino,
        .size = details.st_size,
        .modified = details.st_mtim,
        .changed = details.st_ctim };
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    // The change time also catches a same-size rewrite whose modification time was set back
    // afterwards.
    return present == other.present && device == other.device && inode == other.inode && size == other.size
        && same(modified, other.modified) && same(changed, other.changed);
}

void sweep_partial_copies(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().filename().native().starts_with(PARTIAL_COPY_PREFIX)) {
            // A separate code, because the loop stops once `error` is set: one file that cannot be
            // removed must not end the sweep.
            std::error_code ignored;
            std::filesystem::remove(entries->path(), ignored);
        }
    }
}

}
