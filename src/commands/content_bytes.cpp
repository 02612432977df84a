#include "commands/content_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "db/json_writer.hpp"

namespace commands {

namespace {

constexpr std::string_view LIFTED_COMMAND = "create_document";

struct NumberText {
    char digits[3];
    std::uint8_t length;
};

constexpr std::array<NumberText, 256> NUMBER_TEXTS = [] {
    std::array<NumberText, 256> table {};
    for (int value = 0; value < 256; ++value) {
        auto& entry = table[static_cast<std::size_t>(value)];
        if (value >= 100) {
            entry = { { char('0' + value / 100), char('0' + value / 10 % 10), char('0' + value % 10) }, 3 };
        } else if (value >= 10) {
            entry = { { char('0' + value / 10), char('0' + value % 10), 0 }, 2 };
        } else {
            entry = { { char('0' + value), 0, 0 }, 1 };
        }
    }
    return table;
}();

// A cursor over the request text that knows enough of JSON to find the members it looks for. On well-formed JSON
// it moves exactly as a JSON reader would; on malformed text it may stop anywhere, which only means no lift.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    std::size_t at() const { return m_at; }
    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }

    void skip_white_space()
    {
        while (!at_end()) {
            char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_at;
        }
    }

    bool take(char expected)
    {
        skip_white_space();
        if (peek() != expected)
            return false;
        ++m_at;
        return true;
    }

    // A string's text between its quotes, or none for a string that holds an escape (its value may differ from
    // its text) or is not a string at all.
    std::optional<std::string_view> plain_string()
    {
        skip_white_space();
        if (peek() != '"')
            return std::nullopt;
        std::size_t start = ++m_at;
        bool escaped = false;
        if (!skip_string_body(escaped) || escaped)
            return std::nullopt;
        return m_text.substr(start, m_at - 1 - start);
    }

    // Steps over one value of any kind.
    bool skip_value()
    {
        skip_white_space();
        char c = peek();
        if (c == '"') {
            ++m_at;
            bool escaped = false;
            return skip_string_body(escaped);
        }
        if (c == '{' || c == '[')
            return skip_container();
        std::size_t start = m_at;
        while (!at_end() && std::strchr(",}] \t\n\r", m_text[m_at]) == nullptr)
            ++m_at;
        return m_at > start;
    }

    // An array of plain byte numbers, appended to `bytes`; false for anything else.
    bool byte_array(std::vector<std::uint8_t>& bytes)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        const char* text = m_text.data();
        const std::size_t size = m_text.size();
        for (;;) {
            skip_white_space();
            if (m_at >= size || text[m_at] < '0' || text[m_at] > '9')
                return false;
            unsigned value = static_cast<unsigned>(text[m_at++] - '0');
            // JSON allows no leading zero, so a 0 stands alone; others take at most two more digits.
            if (value != 0) {
                for (int more = 0; more < 2 && m_at < size && text[m_at] >= '0' && text[m_at] <= '9'; ++more)
                    value = value * 10 + static_cast<unsigned>(text[m_at++] - '0');
            }
            // A fourth digit, a fraction or an exponent: the general reader words the refusal (or the reading).
            char next = m_at < size ? text[m_at] : ' ';
            if (value > 255 || (next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E')
                return false;
            bytes.push_back(static_cast<std::uint8_t>(value));
            if (m_at < size && text[m_at] == ',') {
                ++m_at;
                continue;
            }
            skip_white_space();
            if (m_at < size && text[m_at] == ',') {
                ++m_at;
                continue;
            }
            if (m_at < size && text[m_at] == ']') {
                ++m_at;
                return true;
            }
            return false;
        }
    }

private:
    // After the opening quote: moves past the closing one.
    bool skip_string_body(bool& escaped)
    {
        while (!at_end()) {
            char c = m_text[m_at++];
            if (c == '"')
                return true;
            if (c == '\\') {
                escaped = true;
                ++m_at;
            }
        }
        return false;
    }

    bool skip_container()
    {
        int depth = 0;
        while (!at_end()) {
            char c = m_text[m_at++];
            if (c == '"') {
                bool escaped = false;
                if (!skip_string_body(escaped))
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

struct ArrayPlace {
    std::size_t begin;
    std::size_t end;
};

// Inside the "args" object: finds its one "bytes" member and reads the array.
std::optional<ArrayPlace> scan_arguments(Scanner& scanner, std::string_view text, std::vector<std::uint8_t>& bytes)
{
    if (!scanner.take('{') || scanner.take('}'))
        return std::nullopt;
    std::optional<ArrayPlace> place;
    do {
        auto key = scanner.plain_string();
        if (!key || !scanner.take(':'))
            return std::nullopt;
        if (*key != LIFTED_ARGUMENT_KEY) {
            if (!scanner.skip_value())
                return std::nullopt;
            continue;
        }
        if (place)
            return std::nullopt;
        scanner.skip_white_space();
        std::size_t begin = scanner.at();
        // Counting the commas to the end of the text gives an upper bound of the element count in one fast pass,
        // so the bytes are allocated once.
        bytes.reserve(
            static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin), text.end(), ','))
            + 1);
        if (!scanner.byte_array(bytes))
            return std::nullopt;
        place = ArrayPlace { begin, scanner.at() };
    } while (scanner.take(','));
    if (!scanner.take('}'))
        return std::nullopt;
    return place;
}

}

void write_json(JsonWriter& writer, const ContentBytes& content)
{
    constexpr std::size_t CHUNK = 1 << 16;
    char buffer[CHUNK];
    std::size_t used = 0;
    buffer[used++] = '[';
    bool first = true;
    for (std::uint8_t byte : content.bytes) {
        if (used > CHUNK - 8) {
            writer.write_raw(std::string_view(buffer, used));
            used = 0;
        }
        if (!first)
            buffer[used++] = ',';
        first = false;
        const NumberText& number = NUMBER_TEXTS[byte];
        std::memcpy(buffer + used, number.digits, 3);
        used += number.length;
    }
    buffer[used++] = ']';
    writer.write_raw(std::string_view(buffer, used));
}

std::optional<LiftedRequest> lift_content_bytes(std::string_view request_text)
{
    Scanner scanner(request_text);
    if (!scanner.take('{') || scanner.take('}'))
        return std::nullopt;
    bool have_command = false;
    bool have_arguments = false;
    std::optional<ArrayPlace> place;
    std::vector<std::uint8_t> bytes;
    do {
        auto key = scanner.plain_string();
        if (!key || !scanner.take(':'))
            return std::nullopt;
        if (*key == "cmd") {
            auto name = scanner.plain_string();
            if (have_command || name != LIFTED_COMMAND)
                return std::nullopt;
            have_command = true;
        } else if (*key == "args") {
            if (have_arguments)
                return std::nullopt;
            have_arguments = true;
            place = scan_arguments(scanner, request_text, bytes);
            if (!place)
                return std::nullopt;
        } else if (!scanner.skip_value()) {
            return std::nullopt;
        }
    } while (scanner.take(','));
    if (!have_command || !place || !scanner.take('}'))
        return std::nullopt;

    LiftedRequest lifted;
    lifted.text.reserve(request_text.size() - (place->end - place->begin) + 2);
    lifted.text.append(request_text.substr(0, place->begin));
    lifted.text.append("[]");
    lifted.text.append(request_text.substr(place->end));
    lifted.bytes = std::move(bytes);
    return lifted;
}

}
