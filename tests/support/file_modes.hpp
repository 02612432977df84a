#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>

#include <sys/stat.h>

// The permission bits of what a test leaves on disk, and the process's umask while it runs.

// Sets the process's umask for the length of a scope. A child process started meanwhile inherits it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

// The permission bits of a path as four octal digits ("0600"), links not followed; "missing" when it is not there.
inline std::string mode_text(const std::filesystem::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return text;
}

// The mode of a folder and of everything below it (links not followed), keyed by the path relative to the folder
// after `rename` has given it a stable form ("" stands for the folder itself).
inline std::map<std::string, std::string> modes_below(
    const std::filesystem::path& folder,
    const std::function<std::string(const std::string&)>& rename = [](const std::string& name) { return name; })
{
    std::map<std::string, std::string> modes { { "", mode_text(folder) } };
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error))
        modes[rename(entries->path().lexically_relative(folder).string())] = mode_text(entries->path());
    return modes;
}
