#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"

class JsonWriter;

namespace commands {

// A file's content as it crosses to and from the page: a JSON array with one number from 0 to 255 per byte.
struct ContentBytes {
    std::vector<std::uint8_t> bytes;
};

// Writes the array straight from a table of the 256 number texts: up to 50 MiB of content, no JSON value per byte.
void write_json(JsonWriter& writer, const ContentBytes& content);

// A create_document request with its `bytes` array taken out: `text` is the request with the array replaced by
// [], `bytes` what the array held.
struct LiftedRequest {
    std::string text;
    std::vector<std::uint8_t> bytes;
};

// Reads the `bytes` array of a create_document request straight from the request text, so that the general JSON
// reader does not build millions of values for it. It takes the array only where that reader would give the same
// arguments: the request is an object with one "cmd" that is exactly "create_document" and one "args" object with
// one "bytes" member (keys and the name read with their escapes, as the general reader reads them), and the array
// holds only integers from 0 to 255
// written without sign, fraction or exponent. Everything else (including every malformed array, whose refusal
// text the general reader words) answers none and takes the general way. The rest of the text is not checked
// here: when it does not parse, the caller parses the whole request the general way.
std::optional<LiftedRequest> lift_content_bytes(std::string_view request_text);

// The argument key whose value `lift_content_bytes` takes out.
inline constexpr std::string_view LIFTED_ARGUMENT_KEY = "bytes";

// A parse_csv request with its `csvContent` string taken out: `text` is the request with the string replaced by
// "", `content` what the string held.
struct LiftedText {
    std::string text;
    std::string content;
};

// Reads the `csvContent` string of a parse_csv request straight from the request text, copying runs of plain
// characters whole, where the general JSON reader would build the bank file's megabytes one character at a time.
// It takes the string under the same conditions as `lift_content_bytes` takes its array (one "cmd" that is
// exactly "parse_csv", one "args" object with one "csvContent" member, keys read with their escapes),
// and only a string the general reader gives the same text for without a \u escape: every other string, and every
// malformed one, takes the general way.
std::optional<LiftedText> lift_csv_content(std::string_view request_text);

// The argument key whose value `lift_csv_content` takes out.
inline constexpr std::string_view LIFTED_TEXT_KEY = "csvContent";

}

// A `bytes` argument is either the array as the general reader built it, each element read as a byte, or the
// binary value in which the request reader hands on a lifted array.
template <> struct args::ValueReader<commands::ContentBytes> {
    static ReadResult<commands::ContentBytes> read(const nlohmann::json& value, const JsonDocument* document)
    {
        if (value.is_binary()) {
            const auto& binary = value.get_binary();
            return commands::ContentBytes { std::vector<std::uint8_t>(binary.begin(), binary.end()) };
        }
        auto bytes = read_value<std::vector<std::uint8_t>>(value, document);
        if (!bytes)
            return std::unexpected(std::move(bytes).error());
        return commands::ContentBytes { std::move(*bytes) };
    }
};

template <> struct record::Shape<commands::ContentBytes> {
    static constexpr std::string_view name = "ContentBytes";
    using written_as = std::vector<std::uint8_t>;
};
