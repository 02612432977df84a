#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "db/app_error.hpp"

namespace db {

// Saves a file the user chose so that the target holds either its old content or all of the new bytes: the bytes
// go to a fresh temporary file in the target's folder, are flushed to the storage device, and the temporary file
// is then renamed onto the target, which is then private to the user (0600). Failures are Validation errors; no
// temporary file is left behind.
[[nodiscard]] Result<void> write_file_atomically(
    const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

namespace detail {

// The counter value the next temporary name will use. Tests read it to predict the next names.
std::uint64_t peek_atomic_save_counter();

}

}
