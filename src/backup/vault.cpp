#include "backup/vault.hpp"

#include <cstdio>
#include <future>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "backup/file_ops.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "core/format.hpp"
#include "db/snapshot_io.hpp"
#include "files/atomic_file.hpp"
#include "files/file_access.hpp"

namespace backup {

namespace {

constexpr std::string_view TEMPORARY_DATABASE_PREFIX = "corvanest.db.tmp-";
constexpr std::string_view NOT_FOUND_TEXT = "No Tarnovelle backup found in the selected folder";

AppError invalid(std::string_view pattern, const std::string& detail)
{
    return AppError::validation(text::format(pattern, detail));
}

// A folder that is not a link: the vault's documents folder is read only where it really lies.
bool is_folder_not_link(const std::filesystem::path& path)
{
    struct stat details { };
    return lstat(path.c_str(), &details) == 0 && S_ISDIR(details.st_mode);
}

bool is_link(const std::filesystem::path& path)
{
    struct stat details { };
    return lstat(path.c_str(), &details) == 0 && S_ISLNK(details.st_mode);
}

// One line on standard error, written at once; a restore goes on past what it warns about.
void warn(std::string_view pattern, const std::string& value)
{
    std::string line = text::format(pattern, value) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Creates one of the vault's own folders, or makes an existing one private: a vault made by an earlier release
// was readable by every account.
Result<void> create_vault_folder(const std::filesystem::path& folder)
{
    TRY(files::create_private_folders(folder));
    files::make_private(folder);
    return {};
}

// Removes the database copies that interrupted refreshes left behind.
void sweep_temporary_copies(const std::filesystem::path& vault)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(vault, error), end; !error && entries != end;
         entries.increment(error)) {
        if (text::path_text(entries->path().filename()).starts_with(TEMPORARY_DATABASE_PREFIX)) {
            std::error_code ignored;
            std::filesystem::remove(entries->path(), ignored);
        }
    }
}

// The live database as a refresh found it: the connection, the version of its content and its files.
struct LiveState {
    const void* connection = nullptr;
    std::uint32_t data_version = 0;
    FileIdentity database;
    FileIdentity log;

    static Result<LiveState> of(db::Connection& live)
    {
        auto path = db::main_file(live);
        return LiveState { .connection = live.handle(),
            .data_version = TRY(db::data_version(live)),
            .database = path.empty() ? FileIdentity {} : FileIdentity::of(path),
            .log = path.empty() ? FileIdentity {} : FileIdentity::of(path.string() + "-wal") };
    }

    bool operator==(const LiveState&) const = default;
};

// What the vault's database copy was made from, kept for later refreshes by this process: the live database then,
// and the copy as it lay in the vault once it was in place. While both are still so, the copy in the vault is a
// whole, checked copy of the database as it is now, and a refresh copies nothing.
struct VaultCopy {
    std::filesystem::path copy;
    FileIdentity placed;
    LiveState source;
};

std::mutex last_copy_mutex;
std::optional<VaultCopy> last_copy;

bool copy_is_current(const std::filesystem::path& copy, const LiveState& live)
{
    std::lock_guard guard(last_copy_mutex);
    return last_copy && last_copy->copy == copy && last_copy->source == live
        && last_copy->placed == FileIdentity::of(copy);
}

void remember_copy(std::optional<VaultCopy> made)
{
    std::lock_guard guard(last_copy_mutex);
    last_copy = std::move(made);
}

// The cheapest sound copy of the live database into the new, empty file: the bytes of its file, taken under its
// write lock once the log is folded in, so that no commit of anyone lands meanwhile. Where the lock cannot be had
// within the busy timeout, or a reader elsewhere keeps the log from being folded in, VACUUM INTO copies it instead.
// Answers the live database as the copy holds it.
Result<LiveState> copy_live_database(db::Connection& live, files::DurableFile& target)
{
    auto database = db::main_file(live);
    if (!database.empty() && live.execute_batch("BEGIN IMMEDIATE;")) {
        auto copied = write_folded_copy(database, target);
        // Read under the lock: the folding in has written to the file, and nothing else could.
        auto copied_state = LiveState::of(live);
        (void)live.execute_batch("ROLLBACK;");
        if (!copied)
            return std::unexpected(copied.error());
        if (*copied)
            return copied_state;
    }
    // A commit between this look and the copy's read makes the copy newer than its record: the next refresh copies
    // once more, which is safe.
    auto state = TRY(LiveState::of(live));
    TRY(db::execute(live, "VACUUM INTO ?1", target.path().native()));
    return state;
}

// Steps 6 to 10 of a refresh: a fresh copy under a temporary name, flushed to the disk, its quick check on a
// connection of its own, and the swap that replaces the previous copy only once the new one is proven. Answers the
// live database as the new copy holds it.
Result<LiveState> replace_database_copy(db::Connection& live, const std::filesystem::path& vault)
{
    auto temporary = files::DurableFile::create(vault, TEMPORARY_DATABASE_PREFIX, "");
    if (!temporary)
        return std::unexpected(
            invalid("Cannot write the new backup snapshot: {}", std::string(temporary.error().message())));
    auto source = TRY(copy_live_database(live, *temporary));
    // The copy is flushed to the disk while it is checked: both need only its bytes written, and the swap waits for
    // both.
    auto flushing = std::async(std::launch::async, [&] { return temporary->flush(); });
    bool sound = false;
    if (auto copy = open_read_only(temporary->path())) {
        auto verdict
            = db::query_optional(*copy, "PRAGMA quick_check", [](db::Row& row) { return row.get<std::string>(0); });
        sound = verdict && *verdict && **verdict == "ok";
    }
    if (auto flushed = flushing.get(); !flushed)
        return std::unexpected(
            invalid("Cannot write the new backup snapshot: {}", std::string(flushed.error().message())));
    if (!sound)
        return std::unexpected(
            AppError::validation("New backup snapshot failed verification \u2014 the previous backup was kept."));

    if (auto moved = temporary->move_onto(vault / DATABASE_FILE, files::Replace::Existing); !moved)
        return std::unexpected(invalid(
            "Cannot replace the previous backup snapshot (it was kept): {}", std::string(moved.error().message())));
    return source;
}

// The mark of the household a database holds, kept in its settings; the vault's copy carries it.
constexpr std::string_view HOUSEHOLD_KEY = "household_id";

std::optional<std::string> household_of(db::Connection& database)
{
    auto id = db::query_optional(
        database, "SELECT value FROM settings WHERE key = ?1", [](db::Row& row) { return row.get<std::string>(0); },
        HOUSEHOLD_KEY);
    if (!id || !*id)
        return std::nullopt;
    return **id;
}

// The live household's mark, made the first time it is asked for: sixteen random bytes in hexadecimal.
Result<std::string> live_household(db::Connection& live)
{
    if (auto id = household_of(live))
        return *id;
    TRY(db::execute(
        live, "INSERT OR IGNORE INTO settings (key, value) VALUES (?1, lower(hex(randomblob(16))))", HOUSEHOLD_KEY));
    auto made = household_of(live);
    if (!made)
        return std::unexpected(AppError::database(1, "Cannot mark the household for its backup"));
    return *made;
}

// Who a database's household is, as a person tells it: the names of its first profiles.
std::string household_names(db::Connection& database)
{
    auto names = db::query_all(
        database, "SELECT name FROM persons ORDER BY id LIMIT 4", [](db::Row& row) { return row.get<std::string>(0); });
    std::string joined;
    for (const auto& name : names.value_or(std::vector<std::string> {}))
        joined += (joined.empty() ? "" : ", ") + name;
    return joined.empty() ? "no profiles" : joined;
}

// The household of a vault's database copy and its names, when the copy is marked with one.
struct VaultHousehold {
    std::string id;
    std::string names;
};

std::optional<VaultHousehold> household_of_copy(const std::filesystem::path& copy)
{
    if (!has_metadata(copy))
        return std::nullopt;
    auto connection = open_read_only(copy);
    if (!connection)
        return std::nullopt;
    auto id = household_of(*connection);
    if (!id)
        return std::nullopt;
    return VaultHousehold { .id = std::move(*id), .names = household_names(*connection) };
}

// A vault's refreshes one at a time, whichever process makes them: the vault folder itself is locked for the whole
// refresh, so that nothing is added to it. A folder whose file system cannot lock is refreshed without.
class VaultLock {
public:
    explicit VaultLock(const std::filesystem::path& vault)
        : m_descriptor(::open(vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW))
    {
        if (m_descriptor.is_open())
            while (::flock(m_descriptor.get(), LOCK_EX) != 0 && errno == EINTR) { }
    }

private:
    files::FileDescriptor m_descriptor;
};

bool is_partial_copy(const std::filesystem::path& name)
{
    return name.native().starts_with(".partial-");
}

// A vault's copy carries the time of the document it copies, so that a copy that no longer matches it in size or in
// time (changed, or put there by something else) is told apart without reading either.
void take_time_of(const std::filesystem::path& copy, const struct stat& document)
{
    const timespec times[2] = { { .tv_sec = 0, .tv_nsec = UTIME_OMIT }, document.st_mtim };
    (void)utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

enum class KeptCopy { Missing, Current, Stale };

// What the vault holds for a document. A copy of its size and time is current; so is one of its size whose bytes
// are what its name says, which an earlier release copied without the document's time: it takes that time now. A
// current copy is made private (an earlier release left them readable by others). Anything else is stale.
KeptCopy kept_copy(const std::filesystem::path& copy, const struct stat& document)
{
    struct stat kept { };
    if (lstat(copy.c_str(), &kept) != 0)
        return errno == ENOENT ? KeptCopy::Missing : KeptCopy::Stale;
    if (!S_ISREG(kept.st_mode) || kept.st_size != document.st_size)
        return KeptCopy::Stale;
    if (!same_time(kept.st_mtim, document.st_mtim)) {
        // The digest is a view into the name, which must outlive it.
        const auto name = text::path_text(copy.filename());
        auto named = digest_in_name(name);
        auto opened = files::open_regular_for_reading(copy, files::Links::Refuse);
        if (!named || !opened || content_digest(*opened) != *named)
            return KeptCopy::Stale;
        take_time_of(copy, document);
    }
    if ((kept.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        files::make_private(copy);
    return KeptCopy::Current;
}

}

Result<VaultBackupResult> backup_vault_to_folder(
    db::Connection& live, const std::filesystem::path& destination, const std::filesystem::path& documents)
{
    if (!has_metadata(destination))
        return std::unexpected(invalid("Backup destination does not exist: {}", text::path_text(destination)));

    auto vault = destination / VAULT_FOLDER;
    auto legacy = destination / LEGACY_VAULT_FOLDER;
    VaultBackupResult result { .destination = text::path_text(vault) };
    std::error_code error;
    if (!has_metadata(vault)) {
        if (has_metadata(legacy)) {
            std::filesystem::rename(legacy, vault, error);
            if (error)
                return std::unexpected(AppError::validation(text::format(
                    "Cannot rename the existing backup folder to '{}': {}", VAULT_FOLDER, error.message())));
        }
    } else {
        result.legacy_folder_untouched = has_metadata(legacy);
    }

    if (auto created = create_vault_folder(vault); !created)
        return std::unexpected(invalid("Cannot create backup folder: {}", std::string(created.error().message())));
    VaultLock refreshing(vault);
    sweep_temporary_copies(vault);
    auto copy = vault / DATABASE_FILE;
    // Two data folders pointed at one backup folder would replace each other's vault without a word: a vault holds
    // one household, and another's is refused, named. A copy without a mark (an earlier release's) takes this one.
    auto household = TRY(live_household(live));
    if (auto kept = household_of_copy(copy); kept && kept->id != household)
        return std::unexpected(AppError::validation(text::format(
            "The backup folder {} holds the backup of another household ({}). Choose another folder for this one.",
            text::path_text(vault), kept->names)));
    if (!copy_is_current(copy, TRY(LiveState::of(live)))) {
        remember_copy(std::nullopt);
        auto source = TRY(replace_database_copy(live, vault));
        remember_copy(VaultCopy { .copy = copy, .placed = FileIdentity::of(copy), .source = source });
    }

    auto vault_documents = vault / "documents";
    if (auto created = create_vault_folder(vault_documents); !created)
        return std::unexpected(
            invalid("Cannot create documents backup folder: {}", std::string(created.error().message())));
    if (!has_metadata(documents))
        return result;

    sweep_partial_copies(vault_documents);
    std::filesystem::directory_iterator entries(documents, error);
    for (std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        std::error_code unreadable;
        if (!entries->is_regular_file(unreadable) || unreadable || is_partial_copy(entries->path().filename()))
            continue;
        auto target = vault_documents / entries->path().filename();
        struct stat live { };
        if (stat(entries->path().c_str(), &live) != 0)
            continue;
        auto kept = kept_copy(target, live);
        if (kept == KeptCopy::Current) {
            ++result.documents_skipped;
            continue;
        }
        // Opened without waiting: a pipe that took the file's place since the listing is skipped, not waited on.
        auto source = files::open_regular_for_reading(entries->path(), files::Links::Follow);
        if (!source && source.error().is_not_a_file())
            continue;
        if (!source)
            return std::unexpected(invalid("Cannot copy document: {}", source.error().message()));
        auto copied = kept == KeptCopy::Missing ? copy_file_whole(*source, target) : copy_file_over(*source, target);
        if (!copied)
            return std::unexpected(invalid("Cannot copy document: {}", std::string(copied.error().message())));
        take_time_of(target, live);
        ++result.documents_copied;
    }
    if (error)
        return std::unexpected(invalid("Cannot read documents folder: {}", error.message()));
    return result;
}

void vault_copy_stays_current(db::Connection& live)
{
    auto now = LiveState::of(live);
    std::lock_guard guard(last_copy_mutex);
    if (!now || !last_copy || last_copy->source.connection != now->connection)
        return;
    last_copy->source = *now;
}

namespace {

Result<std::filesystem::path> find_vault_root(const std::filesystem::path& chosen)
{
    std::optional<std::filesystem::path> root;
    for (auto candidate : { chosen, chosen / VAULT_FOLDER, chosen / LEGACY_VAULT_FOLDER }) {
        if (has_metadata(candidate / DATABASE_FILE)) {
            root = std::move(candidate);
            break;
        }
    }
    if (!root)
        return std::unexpected(AppError::not_found(std::string(NOT_FOUND_TEXT)));
    return *root;
}

Result<std::uint32_t> restore_vault_documents(const std::filesystem::path& root, const std::filesystem::path& documents)
{

    std::uint32_t restored = 0;
    auto vault_documents = root / "documents";
    // Only regular files are copied into the live documents folder: a link placed in the vault (to the system's
    // password files, say) is skipped with a warning, as is a link in place of the documents folder itself.
    if (is_link(vault_documents))
        warn("Warning: the backup's documents folder is a link and was not restored: {}",
            text::path_text(vault_documents));
    if (is_folder_not_link(vault_documents)) {
        if (auto created = files::create_private_folders(documents); !created)
            return std::unexpected(
                invalid("Cannot create documents folder: {}", std::string(created.error().message())));
        sweep_partial_copies(documents);
        std::error_code error;
        std::filesystem::directory_iterator entries(vault_documents, error);
        for (std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
            if (is_partial_copy(entries->path().filename()))
                continue;
            auto target = documents / entries->path().filename();
            if (has_metadata(target))
                continue;
            std::error_code unreadable;
            auto type = entries->symlink_status(unreadable).type();
            if (unreadable)
                continue;
            std::expected<files::FileDescriptor, files::OpenFailure> source
                = std::unexpected(files::OpenFailure { .not_regular = true });
            if (type == std::filesystem::file_type::regular)
                source = files::open_regular_for_reading(entries->path(), files::Links::Refuse);
            if (!source && source.error().is_not_a_file()) {
                warn("Warning: a backup document that is not a regular file was skipped: {}",
                    text::path_text(entries->path()));
                continue;
            }
            if (!source)
                return std::unexpected(invalid("Cannot restore document: {}", source.error().message()));
            // A document is stored under the digest of its content: a copy that does not hold what its name says was
            // changed in the vault, and is not brought back as the person's document.
            auto name = text::path_text(entries->path().filename());
            if (auto named = digest_in_name(name); named && content_digest(*source) != *named)
                return std::unexpected(invalid("Cannot restore document: {}",
                    name + " in the backup does not hold what its name says: it was changed after it was backed up"));
            if (auto copied = copy_file_whole(*source, target); !copied)
                return std::unexpected(invalid("Cannot restore document: {}", std::string(copied.error().message())));
            ++restored;
        }
        if (error)
            return std::unexpected(invalid("Cannot read backup documents: {}", error.message()));
    }

    return restored;
}

}

Result<std::filesystem::path> locate_vault_backup(const std::filesystem::path& chosen)
{
    return TRY(open_vault_backup(chosen)).root;
}

Result<LocatedVault> open_vault_backup(const std::filesystem::path& chosen)
{
    auto root = TRY(find_vault_root(chosen));
    auto candidate = TRY(VerifiedBackup::open(root / DATABASE_FILE));
    return LocatedVault { .root = std::move(root), .candidate = std::move(candidate) };
}

Result<std::uint32_t> restore_vault(
    db::Connection& live, const std::filesystem::path& root, const std::filesystem::path& documents)
{
    if (!has_metadata(root / DATABASE_FILE))
        return std::unexpected(AppError::not_found(std::string(NOT_FOUND_TEXT)));
    auto candidate = TRY(VerifiedBackup::open(root / DATABASE_FILE));
    return restore_vault(live, LocatedVault { .root = root, .candidate = std::move(candidate) }, documents, {});
}

Result<std::uint32_t> restore_vault(
    db::Connection& live, LocatedVault vault, const std::filesystem::path& documents, const SafetyCopy& safety_copy)
{
    // Another household's vault does not replace this household without a word: it is refused, saying whose it is.
    // A database that holds no more than the seed (a new computer, an emptied database) has nothing to lose to it.
    if (auto theirs = household_of(vault.candidate.connection())) {
        auto ours = household_of(live);
        if (ours && *ours != *theirs && holds_more_than_seed(live))
            return std::unexpected(AppError::validation(text::format(
                "The backup in this folder is of another household ({}), not of this one. It was not restored.",
                household_names(vault.candidate.connection()))));
    }
    auto restored = TRY(restore_vault_documents(vault.root, documents));
    // Documents first: a database that refers to them is only put in place once they are there.
    TRY(restore_verified(live, std::move(vault.candidate), safety_copy));
    return restored;
}

}
