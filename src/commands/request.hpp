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

// Answers {"id":…,"cmd":"name","args":{…}} with {"id":…,"ok":true,"value":…} or {"id":…,"ok":false,"error":…};
// the id is echoed (null when the request has none or cannot be read). The text must be exactly one JSON object;
// anything else, text after it included, is answered with an error, so no request is ever left unanswered. An id
// other than an integer, a string or null is refused. None: an accepted drop line, which has no answer.
[[nodiscard]] std::optional<std::string> handle_request(
    CommandContext& context, std::string_view request_text, DropLines drop_lines = DropLines::Refused);

// The same request path with one handler in place of the dispatcher's table, whatever command the request names:
// how tests reach wrappers of their own exactly as the page reaches the registered ones.
[[nodiscard]] std::string handle_request_with(CommandContext& context, std::string_view request_text, Handler handler);

}
