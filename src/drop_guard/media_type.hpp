#pragma once

#include <string_view>

namespace drop_guard {

// The media type of a dropped file, judged by the extension of its name alone (the text after the last dot, when
// the name has a dot that is not its first character), compared after ASCII lower-casing. The content is never
// looked at; an unknown extension, or none, is "application/octet-stream".
std::string_view media_type_for_file_name(std::string_view file_name);

}
