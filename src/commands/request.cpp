#include "commands/request.hpp"

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/content_bytes.hpp"
#include "commands/dispatcher.hpp"

namespace commands {

namespace {

std::string envelope(const nlohmann::json& id, const Answer& answer)
{
    std::string line = "{\"id\":" + json_value_to_string(id) + ",\"ok\":" + (answer.ok ? "true" : "false");
    line += answer.ok ? ",\"value\":" : ",\"error\":";
    line += answer.json;
    line += '}';
    return line;
}

void replace_dropped(CommandContext& context, const nlohmann::json& drop)
{
    std::vector<std::filesystem::path> paths;
    if (drop.is_array())
        for (const auto& path : drop)
            if (path.is_string())
                paths.emplace_back(path.get<std::string>());
    context.dropped.replace(paths);
}

}

std::optional<std::string> handle_request(CommandContext& context, std::string_view text, DropLines drop_lines)
{
    static const nlohmann::json no_id = nullptr;
    // A document's content arrives as a JSON array of one number per byte, up to 50 MiB of them. Such an array is
    // read straight from the text; the rest of the request is parsed as usual, or, when it does not parse, the
    // whole request, so that every refusal reads exactly as without the shortcut.
    auto lifted = lift_content_bytes(text);
    auto document = args::JsonDocument::parse(lifted ? std::string_view(lifted->text) : text);
    if (lifted && !document) {
        lifted.reset();
        document = args::JsonDocument::parse(text);
    }
    if (!document || !(*document)->root().is_object()) {
        auto reason = document ? std::string("not an object") : document.error();
        return envelope(no_id, Answer::rejected_text("invalid request line: " + reason));
    }
    const nlohmann::json& request = (*document)->root();
    if (drop_lines == DropLines::Accepted) {
        if (auto drop = request.find("drop"); drop != request.end() && !request.contains("id")) {
            replace_dropped(context, *drop);
            return std::nullopt;
        }
    }

    auto id_member = request.find("id");
    const nlohmann::json& id = id_member == request.end() ? no_id : *id_member;
    auto name = request.find("cmd");
    if (name == request.end() || !name->is_string())
        return envelope(id, Answer::rejected_text("request has no command name"));
    static const nlohmann::json no_arguments = nullptr;
    auto found = request.find("args");
    const nlohmann::json& arguments = found == request.end() ? no_arguments : *found;

    nlohmann::json with_content;
    if (lifted) {
        with_content = arguments;
        with_content[std::string(LIFTED_ARGUMENT_KEY)] = nlohmann::json::binary(std::move(lifted->bytes));
    }

    const auto& command = name->get_ref<const std::string&>();
    auto answer
        = dispatch(context, command, args::CommandArgs::json(lifted ? with_content : arguments, document->get()));
    if (!answer)
        answer = Answer::rejected_text(unknown_command_text(command));
    return envelope(id, *answer);
}

}
