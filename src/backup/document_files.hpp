#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "core/app_error.hpp"

// What the snapshots hold of the documents: a snapshot lists documents whose content files live in the live
// documents folder, so a restore point keeps those files as long as it is kept itself.
namespace backup {

// The stored file names of every document held by a snapshot in `folder`. A snapshot from before documents were
// kept names none; one that cannot be opened or read fails the whole answer, so that a caller never removes a
// file that such a snapshot may still name. A missing folder holds no snapshots.
[[nodiscard]] Result<std::set<std::string>> document_files_in_snapshots(const std::filesystem::path& folder);

}
