#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/atomic_file.hpp"
#include "update/update_error.hpp"

// Putting a verified executable in place of the running one, and starting it.
namespace update {

// The running program's own file, as the kernel names it; recorded at start-up, because once the file has been
// replaced the kernel's link names the old, deleted file instead.
[[nodiscard]] std::optional<std::filesystem::path> running_executable();

// A new file beside the executable that will replace it. Made before anything is downloaded, so a folder that
// cannot be written refuses the update before the download; removed again unless committed.
class StagedExecutable {
public:
    [[nodiscard]] static Result<StagedExecutable> create(const std::filesystem::path& executable);
    StagedExecutable(StagedExecutable&& other) noexcept = default;
    StagedExecutable& operator=(StagedExecutable&&) = delete;
    StagedExecutable(const StagedExecutable&) = delete;
    StagedExecutable& operator=(const StagedExecutable&) = delete;
    ~StagedExecutable() = default;

    // Writes the contents, flushes them to the disk and renames the file over the executable, whose mode it keeps;
    // then flushes the folder, so the rename itself survives a power cut. Only the first call writes.
    [[nodiscard]] Result<void> commit(std::span<const std::uint8_t> contents);

    // The same in steps, for a package that is never held in memory whole: `append` writes the next piece of
    // the download to the staged file; `check_written` flushes what was written and hands it, read back from the
    // disk (mapped, not copied), to `check`, whose refusal stops there; `install_written` renames the staged file
    // over the executable and flushes the folder. A failure of any step leaves the executable as it was.
    [[nodiscard]] Result<void> append(std::span<const std::uint8_t> piece);
    [[nodiscard]] Result<void> check_written(const std::function<Result<void>(std::span<const std::uint8_t>)>& check);
    [[nodiscard]] Result<void> install_written();

private:
    StagedExecutable(std::filesystem::path executable, files::DurableFile file);

    std::filesystem::path m_executable;
    std::optional<files::DurableFile> m_file;
};

// Replaces this process with the program at the path, with these arguments (the first being the program's
// name). Answers only when that fails.
[[nodiscard]] AppError restart_executable(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}
