#pragma once

#include <string>
#include <string_view>

// Bytes as valid UTF-8 text: every byte that does not begin a well-formed sequence becomes U+FFFD. Paths and
// other outside bytes go through it before they are shown or sent to the page as text.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);
