// The test host: the real dispatcher over JSON lines. It opens DIR/corvanest.db as the application does, then
// answers one request per line of standard input with one line on standard output:
//   {"id":N,"cmd":"name","args":{...}}  ->  {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":...}
// Events a command emits come first, as {"event":"name","payload":...}. A line {"drop":["PATH",...]} replaces the
// dropped-paths set as a window drop does. Dialogs are answered from --save-path and --pick-folder (absent:
// cancelled). A command that restarts the application writes {"restart":true} and the host exits 0.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backup/snapshots.hpp"
#include "commands/request.hpp"
#include "core/json_writer.hpp"
#include "core/process_memory.hpp"
#include "files/file_access.hpp"
#include "lib/startup.hpp"

namespace {

struct Options {
    std::filesystem::path data_dir;
    std::optional<std::filesystem::path> save_path;
    std::optional<std::filesystem::path> pick_folder;
};

void write_line(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class HostApp final : public AppHandle {
public:
    explicit HostApp(const Options& options)
        : m_options(options)
    {
    }

    void emit(EventName event, const nlohmann::json& payload) override
    {
        nlohmann::json line = { { "event", event.view() }, { "payload", payload } };
        write_line(json_value_to_string(line));
    }

    std::expected<std::filesystem::path, std::string> app_data_dir() override { return m_options.data_dir; }
    std::optional<std::filesystem::path> pick_folder() override { return m_options.pick_folder; }
    std::optional<std::filesystem::path> save_file(std::string_view, const std::vector<FileFilter>&) override
    {
        return m_options.save_path;
    }
    // A restarting command never answers: the host reports the restart and ends, as the application would, once
    // the start's snapshot is whole.
    [[noreturn]] void restart() override
    {
        backup::wait_for_background_snapshots();
        write_line("{\"restart\":true}");
        std::exit(0);
    }

private:
    const Options& m_options;
};

// The requests of standard input, one line at a time, read in large blocks straight from the descriptor: a bank
// file's request is one line of several megabytes, which a stream's line reader would take one character at a time.
// A line is what precedes a newline, without it; a last line without one counts too, as it does for std::getline.
class LineReader {
public:
    explicit LineReader(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    // The next line, valid until the next call; nothing at the end of the input. A read that fails ends the input.
    std::optional<std::string_view> next()
    {
        for (;;) {
            auto* newline = m_scanned == m_end
                ? nullptr
                : static_cast<char*>(std::memchr(m_scanned, '\n', static_cast<std::size_t>(m_end - m_scanned)));
            if (newline) {
                std::string_view line(m_begin, static_cast<std::size_t>(newline - m_begin));
                m_begin = m_scanned = newline + 1;
                return line;
            }
            m_scanned = m_end;
            if (m_ended) {
                if (m_begin == m_end)
                    return std::nullopt;
                std::string_view line(m_begin, static_cast<std::size_t>(m_end - m_begin));
                m_begin = m_scanned = m_end;
                return line;
            }
            fill();
        }
    }

private:
    static constexpr std::size_t BLOCK = 1 << 20;

    // Moves the unfinished line to the front of the buffer, doubles the buffer when less than a block is left free,
    // and reads what the descriptor has, up to the end of the buffer.
    void fill()
    {
        std::size_t kept = static_cast<std::size_t>(m_end - m_begin);
        if (m_capacity - kept < BLOCK) {
            std::size_t capacity = std::max(2 * m_capacity, kept + BLOCK);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (kept > 0)
                std::memcpy(grown.get(), m_begin, kept);
            m_buffer = std::move(grown);
            m_capacity = capacity;
        } else if (kept > 0 && m_begin != m_buffer.get()) {
            std::memmove(m_buffer.get(), m_begin, kept);
        }
        m_begin = m_buffer.get();
        m_end = m_scanned = m_begin + kept;
        for (;;) {
            ssize_t got = ::read(m_descriptor, m_end, m_capacity - kept);
            if (got > 0) {
                m_end += got;
                return;
            }
            if (got < 0 && errno == EINTR)
                continue;
            m_ended = true;
            return;
        }
    }

    int m_descriptor;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity { 0 };
    char* m_begin { nullptr };
    char* m_scanned { nullptr };
    char* m_end { nullptr };
    bool m_ended { false };
};

constexpr const char* USAGE = "usage: tarnovelle-host --data-dir DIR [--save-path PATH] [--pick-folder PATH]\n";

// The command line read, or why it is refused. "--help" anywhere asks for the usage; every other argument is one of
// the three options followed by its value, and a value that looks like an option is refused rather than taken
// for a path, so a mistyped command line never makes a folder of that name.
struct ParsedOptions {
    bool help { false };
    Options options;
    std::string refusal;
};

ParsedOptions parse_options(int argc, char** argv)
{
    ParsedOptions parsed;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            parsed.help = true;
            return parsed;
        }
    bool have_data_dir = false;
    for (int i = 1; i < argc; i += 2) {
        std::string_view flag = argv[i];
        if (flag != "--data-dir" && flag != "--save-path" && flag != "--pick-folder") {
            parsed.refusal = flag.starts_with("-") ? "unknown option " + std::string(flag)
                                                   : "unexpected argument " + std::string(flag);
            return parsed;
        }
        if (i + 1 == argc) {
            parsed.refusal = std::string(flag) + " needs a value";
            return parsed;
        }
        if (std::string_view(argv[i + 1]).starts_with("-")) {
            parsed.refusal = std::string(flag) + " needs a value, not the option " + argv[i + 1];
            return parsed;
        }
        std::filesystem::path value = argv[i + 1];
        if (flag == "--data-dir") {
            parsed.options.data_dir = value;
            have_data_dir = true;
        } else if (flag == "--save-path") {
            parsed.options.save_path = value;
        } else {
            parsed.options.pick_folder = value;
        }
    }
    if (!have_data_dir)
        parsed.refusal = "--data-dir is required";
    return parsed;
}

}

int main(int argc, char** argv)
{
    files::restrict_process_umask();
    auto parsed = parse_options(argc, argv);
    if (parsed.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (!parsed.refusal.empty()) {
        std::fprintf(stderr, "tarnovelle-host: %s\n%s", parsed.refusal.c_str(), USAGE);
        return 2;
    }
    const Options& options = parsed.options;
    process_memory::keep_freed_memory_for_reuse();
    auto started = startup::setup_app(options.data_dir);
    if (!started) {
        std::fprintf(stderr, "%s:\n%s\n", started.error().summary.c_str(), started.error().error.c_str());
        return 1;
    }

    HostApp app(options);
    commands::CommandContext context { *started->db, app, *started->dropped };

    LineReader requests(STDIN_FILENO);
    while (auto line = requests.next()) {
        if (line->find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        if (auto answer = commands::handle_request(context, *line, commands::DropLines::Accepted))
            write_line(*answer);
    }
    // The start's snapshot is finished before the host ends, so that what a run leaves behind is complete.
    if (started->auto_snapshot)
        started->auto_snapshot->wait();
    return 0;
}
