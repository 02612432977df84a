#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/wrapper.hpp"

// The one way into the commands for a request text: the test host, the tests, the desktop shell and the
// browser-test bridge all hand it the text as it arrived and send back what it answers.
namespace commands {

// Whether a request text may be a drop line {"drop":["PATH",...]}, which replaces the dropped paths as a window
// drop does. Only the test host's input may; a page must never be able to admit files by itself.
enum class DropLines { Refused, Accepted };

// Operations served on the same request path beside the commands, under names that no command has: the desktop
// shell's built-in operations. Asked only for a name that no command has; none means the name is not one of
// theirs either, and the request is answered as an unknown command.
class Operations {
public:
    virtual ~Operations() = default;
    [[nodiscard]] virtual std::optional<Answer> answer(std::string_view name, const args::CommandArgs& arguments) = 0;
};

// Answers {"id":…,"cmd":"name","args":{…}} with {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":…};
// the id is echoed (null when the request has none or cannot be read). The text must be exactly one JSON object;
// anything else, text after it included, is answered with an error, so no request is ever left unanswered. An id
// other than an integer, a string or null is refused. None: an accepted drop line, which has no answer. A name
// that no command has is offered to `operations`, when given, before it is refused.
[[nodiscard]] std::optional<std::string> handle_request(CommandContext& context, std::string_view request_text,
    DropLines drop_lines = DropLines::Refused, Operations* operations = nullptr);

// The name that a request text asks for, or none when the text is no object with a text under "cmd": lets a
// caller choose where a request is to run before it is handed to handle_request.
[[nodiscard]] std::optional<std::string> requested_name(std::string_view request_text);

// The same request path with one handler in place of the dispatcher's table, whatever command the request names:
// how tests reach wrappers of their own exactly as the page reaches the registered ones.
[[nodiscard]] std::string handle_request_with(CommandContext& context, std::string_view request_text, Handler handler);

}
