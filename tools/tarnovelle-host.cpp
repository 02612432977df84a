// The test host: the real dispatcher over JSON lines. It opens DIR/corvanest.db as the application does, then
// answers one request per line of standard input with one line on standard output:
//   {"id":N,"cmd":"name","args":{...}}  ->  {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":...}
// Events a command emits come first, as {"event":"name","payload":...}. A line {"drop":["PATH",...]} replaces the
// dropped-paths set as a window drop does. Dialogs are answered from --save-path and --pick-folder (absent:
// cancelled). A command that restarts the application writes {"restart":true} and the host exits 0.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "backup/snapshots.hpp"
#include "commands/request.hpp"
#include "db/json_writer.hpp"
#include "db/process_memory.hpp"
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

    void emit(std::string_view event, const nlohmann::json& payload) override
    {
        nlohmann::json line = { { "event", event }, { "payload", payload } };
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

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    bool have_data_dir = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        std::filesystem::path value = argv[i + 1];
        if (flag == "--data-dir") {
            options.data_dir = value;
            have_data_dir = true;
        } else if (flag == "--save-path") {
            options.save_path = value;
        } else if (flag == "--pick-folder") {
            options.pick_folder = value;
        } else {
            return std::nullopt;
        }
    }
    if (argc % 2 == 0 || !have_data_dir)
        return std::nullopt;
    return options;
}

}

int main(int argc, char** argv)
{
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: tarnovelle-host --data-dir DIR [--save-path PATH] [--pick-folder PATH]\n");
        return 2;
    }
    keep_freed_memory_for_reuse();
    auto started = startup::setup_app(options->data_dir);
    if (!started) {
        std::fprintf(stderr, "%s:\n%s\n", started.error().summary.c_str(), started.error().error.c_str());
        return 1;
    }

    HostApp app(*options);
    commands::CommandContext context { *started->db, app, *started->dropped };

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (auto answer = commands::handle_request(context, line, commands::DropLines::Accepted))
            write_line(*answer);
    }
    // The start's snapshot is finished before the host ends, so that what a run leaves behind is complete.
    started->auto_snapshot->wait();
    return 0;
}
