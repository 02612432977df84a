#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// Small file helpers of the backup tests: whole contents, a fingerprint of a database with its log, and folder
// listings to compare before and after.
namespace test_files {

inline std::string read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void write(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// FNV-1a over the bytes: enough to tell whether a file changed.
inline std::uint64_t hash(const std::string& bytes)
{
    std::uint64_t value = 1469598103934665603ull;
    for (unsigned char c : bytes)
        value = (value ^ c) * 1099511628211ull;
    return value;
}

// The bytes of a database file and of its write-ahead log and index, as one text: equal fingerprints mean the
// database was not written at all.
inline std::string database_fingerprint(const std::filesystem::path& database)
{
    std::string fingerprint;
    for (const char* suffix : { "", "-wal", "-journal" }) {
        auto path = database.string() + suffix;
        fingerprint += std::string(suffix) + ":"
            + (std::filesystem::exists(path) ? std::to_string(hash(read(path))) : "none") + ";";
    }
    return fingerprint;
}

// Every file name in a folder with its content hash (folders marked as such); empty when the folder is missing.
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        auto name = entries->path().filename().string();
        contents[name] = entries->is_directory() ? "folder" : std::to_string(hash(read(entries->path())));
    }
    return contents;
}

// Sets a file's last-write time to a number of seconds after a fixed moment, for ordering snapshots.
inline void set_modified(const std::filesystem::path& path, int seconds)
{
    std::chrono::sys_seconds start = std::chrono::sys_days { std::chrono::year { 2026 } / 12 / 1 };
    auto moment = std::chrono::file_clock::from_sys(start + std::chrono::seconds(seconds));
    std::filesystem::last_write_time(path, moment);
}

}
