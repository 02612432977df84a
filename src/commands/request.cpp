#include "commands/request.hpp"

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/content_bytes.hpp"
#include "commands/dispatcher.hpp"

namespace commands {

namespace {

using nlohmann::json;

std::string envelope(std::string_view id, const Answer& answer)
{
    std::string line;
    line.reserve(answer.json.size() + id.size() + 24);
    line += "{\"id\":";
    line += id;
    line += answer.ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":";
    line += answer.json;
    line += '}';
    return line;
}

std::string refusal(std::string_view id, std::string_view text)
{
    return envelope(id, Answer::rejected_text(text));
}

bool is_id(const json& value)
{
    return value.is_null() || value.is_string() || value.is_number_integer();
}

// A drop line holds nothing but its list of paths, so no command can ride on one unanswered.
std::optional<std::string> replace_dropped(CommandContext& context, const json& request)
{
    const json& drop = request.at("drop");
    if (request.size() != 1 || !drop.is_array())
        return refusal("null", "invalid drop line: expected {\"drop\":[\"PATH\",...]} and nothing else");
    std::vector<std::filesystem::path> paths;
    for (const auto& path : drop) {
        if (!path.is_string())
            return refusal("null", "invalid drop line: " + args::invalid_type(path, "a path string"));
        paths.emplace_back(path.get<std::string>());
    }
    context.dropped.replace(paths);
    return std::nullopt;
}

// A long argument read straight from the request text: the request without it, its key and its value.
struct LiftedArgument {
    std::string text;
    std::string_view key;
    json value;
};

std::optional<LiftedArgument> lift_long_argument(std::string_view text)
{
    if (auto lifted = lift_content_bytes(text))
        return LiftedArgument { std::move(lifted->text), LIFTED_ARGUMENT_KEY, json::binary(std::move(lifted->bytes)) };
    if (auto lifted = lift_csv_content(text))
        return LiftedArgument { std::move(lifted->text), LIFTED_TEXT_KEY, json(std::move(lifted->content)) };
    return std::nullopt;
}

// Reads the request and lets `run(name, arguments)` answer it; `run` answers none for a name it does not know.
template <class Run>
std::optional<std::string> answer_request(
    CommandContext& context, std::string_view text, DropLines drop_lines, Run&& run)
{
    // A document's content arrives as a JSON array of one number per byte, up to 50 MiB of them, and a bank file
    // as one string of megabytes. Such an array or string is read straight from the text; the rest of the request
    // is parsed as usual, or, when it does not parse, the whole request, so that every refusal reads exactly as
    // without the shortcut.
    auto lifted = lift_long_argument(text);
    auto document = args::JsonDocument::parse(lifted ? std::string_view(lifted->text) : text);
    if (lifted && !document) {
        lifted.reset();
        document = args::JsonDocument::parse(text);
    }
    if (!document)
        return refusal("null", "invalid request line: " + document.error());
    const json& request = (*document)->root();
    if (!request.is_object())
        return refusal("null", "invalid request line: not an object");
    if (drop_lines == DropLines::Accepted && request.contains("drop") && !request.contains("id"))
        return replace_dropped(context, request);
    // A member given twice would leave one of two commands (or ids) unanswered.
    for (std::string_view member : { "id", "cmd", "args" })
        if ((*document)->has_duplicate(request, member))
            return refusal("null", "invalid request line: duplicate field `" + std::string(member) + "`");

    std::string id = "null";
    if (auto member = request.find("id"); member != request.end()) {
        if (!is_id(*member))
            return refusal(
                "null", "invalid request id: " + args::invalid_type(*member, "an integer, a string or null"));
        id = json_value_to_string(*member);
    }
    auto name = request.find("cmd");
    if (name == request.end() || !name->is_string())
        return refusal(id, "request has no command name");
    static const json no_arguments = nullptr;
    auto found = request.find("args");
    const json& arguments = found == request.end() ? no_arguments : *found;
    json with_content;
    if (lifted) {
        with_content = arguments;
        with_content[std::string(lifted->key)] = std::move(lifted->value);
    }

    const auto& command = name->get_ref<const std::string&>();
    std::optional<Answer> answer
        = run(command, args::CommandArgs::json(lifted ? with_content : arguments, document->get()));
    if (!answer)
        return refusal(id, unknown_command_text(command));
    return envelope(id, *answer);
}

}

std::optional<std::string> handle_request(
    CommandContext& context, std::string_view text, DropLines drop_lines, Operations* operations)
{
    return answer_request(context, text, drop_lines, [&](std::string_view name, const args::CommandArgs& arguments) {
        auto answer = dispatch(context, name, arguments);
        if (!answer && operations)
            return operations->answer(name, arguments);
        return answer;
    });
}

std::optional<std::string> requested_name(std::string_view text)
{
    auto document = args::JsonDocument::parse(text);
    if (!document || !(*document)->root().is_object())
        return std::nullopt;
    const json& request = (*document)->root();
    auto name = request.find("cmd");
    if (name == request.end() || !name->is_string())
        return std::nullopt;
    return name->get<std::string>();
}

std::string handle_request_with(CommandContext& context, std::string_view text, Handler handler)
{
    auto answer
        = answer_request(context, text, DropLines::Refused, [&](std::string_view, const args::CommandArgs& arguments) {
              return std::optional(handler(context, arguments));
          });
    return std::move(*answer);
}

}
