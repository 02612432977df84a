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

#include "commands/dispatcher.hpp"
#include "db/database.hpp"
#include "db/db_state.hpp"
#include "db/json_writer.hpp"
#include "db/process_memory.hpp"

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
    // A restarting command never answers: the host reports the restart and ends, as the application would.
    [[noreturn]] void restart() override
    {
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

std::string answer_line(const nlohmann::json& id, const commands::Answer& answer)
{
    std::string line = "{\"id\":" + json_value_to_string(id) + ",\"ok\":" + (answer.ok ? "true" : "false");
    line += answer.ok ? ",\"value\":" : ",\"error\":";
    line += answer.json;
    line += '}';
    return line;
}

void handle_line(commands::CommandContext& context, std::vector<std::string>& dropped, std::string_view text)
{
    auto document = args::JsonDocument::parse(text);
    if (!document || !(*document)->root().is_object()) {
        nlohmann::json error = { { "id", nullptr }, { "ok", false },
            { "error", "invalid request line: " + (document ? std::string("not an object") : document.error()) } };
        write_line(json_value_to_string(error));
        return;
    }
    const nlohmann::json& request = (*document)->root();
    if (auto drop = request.find("drop"); drop != request.end() && !request.contains("id")) {
        dropped.clear();
        if (drop->is_array())
            for (const auto& path : *drop)
                if (path.is_string())
                    dropped.push_back(path.get<std::string>());
        return;
    }

    nlohmann::json id = request.contains("id") ? request["id"] : nlohmann::json(nullptr);
    auto name = request.find("cmd");
    if (name == request.end() || !name->is_string()) {
        write_line(answer_line(id, commands::Answer::rejected_text("request has no command name")));
        return;
    }
    static const nlohmann::json no_arguments = nullptr;
    auto found = request.find("args");
    const nlohmann::json& arguments = found == request.end() ? no_arguments : *found;

    const auto& command = name->get_ref<const std::string&>();
    auto answer = commands::dispatch(context, command, args::CommandArgs::json(arguments, document->get()));
    if (!answer)
        answer = commands::Answer::rejected_text(commands::unknown_command_text(command));
    write_line(answer_line(id, *answer));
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
    std::error_code error;
    std::filesystem::create_directories(options->data_dir, error);
    auto connection = db::open(options->data_dir / "corvanest.db");
    if (!connection) {
        std::fprintf(stderr, "%s\n", connection.error().c_str());
        return 1;
    }
    if (auto seeded = db::seed_defaults(*connection); !seeded) {
        std::fprintf(stderr, "%s\n", seeded.error().c_str());
        return 1;
    }

    DbState state(std::move(*connection));
    HostApp app(*options);
    commands::CommandContext context { state, app };
    std::vector<std::string> dropped;

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        handle_line(context, dropped, line);
    }
    return 0;
}
