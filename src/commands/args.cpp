#include "commands/args.hpp"

#include <charconv>
#include <cstdio>
#include <variant>

#include "db/format.hpp"

namespace args {

namespace {

using nlohmann::json;

// One step of the way from the root to a value: a member name or an array position.
using PathStep = std::variant<std::string, std::size_t>;

// Builds the document like nlohmann's own DOM parser, and notes, by path, every key an object was given twice.
// Paths are resolved to the finished document's nodes only once parsing is done, when no node moves any more.
class DuplicateNotingBuilder : public nlohmann::json_sax<json> {
public:
    explicit DuplicateNotingBuilder(json& root)
        : m_root(root)
    {
    }

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) override
    {
        json* node = put_container(json::object());
        m_stack.push_back(node);
        return true;
    }

    bool key(string_t& name) override
    {
        json& object = *m_stack.back();
        if (object.contains(name)) {
            auto path = current_path();
            m_duplicates.push_back({ std::move(path), name });
        }
        m_pending_key = name;
        return true;
    }

    bool end_object() override
    {
        close_container();
        return true;
    }

    bool start_array(std::size_t) override
    {
        json* node = put_container(json::array());
        m_stack.push_back(node);
        return true;
    }

    bool end_array() override
    {
        close_container();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

    // Every (object path, key) pair given twice.
    std::vector<std::pair<std::vector<PathStep>, std::string>>& duplicates() { return m_duplicates; }

private:
    std::vector<PathStep> current_path() const { return m_path; }

    // Every open container but the root has one step in the path.
    void close_container()
    {
        m_stack.pop_back();
        if (!m_stack.empty())
            m_path.pop_back();
    }

    json* place(json&& value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[m_pending_key];
        slot = std::move(value);
        return &slot;
    }

    bool put(json&& value)
    {
        place(std::move(value));
        return true;
    }

    json* put_container(json&& value)
    {
        if (!m_stack.empty()) {
            const json& parent = *m_stack.back();
            if (parent.is_array())
                m_path.emplace_back(parent.size());
            else
                m_path.emplace_back(m_pending_key);
        }
        return place(std::move(value));
    }

    json& m_root;
    std::vector<json*> m_stack;
    std::vector<PathStep> m_path;
    std::string m_pending_key;
    std::string m_error;
    std::vector<std::pair<std::vector<PathStep>, std::string>> m_duplicates;
};

const json* resolve(const json& root, const std::vector<PathStep>& path)
{
    const json* node = &root;
    for (const auto& step : path) {
        if (const auto* name = std::get_if<std::string>(&step)) {
            auto found = node->find(*name);
            if (found == node->end())
                return nullptr;
            node = &*found;
            continue;
        }
        node = &(*node)[std::get<std::size_t>(step)];
    }
    return node;
}

// A float as positional decimal digits that read back to the same value, always with a decimal point.
std::string float_text(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    auto e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = std::stoi(std::string(scientific.substr(e + 1)));

    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits += c;

    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
        out += ".0";
        return out;
    }
    out += digits.substr(0, integer_digits);
    out += '.';
    out += digits.substr(integer_digits);
    return out;
}

}

std::expected<std::unique_ptr<JsonDocument>, std::string> JsonDocument::parse(std::string_view text)
{
    std::unique_ptr<JsonDocument> document(new JsonDocument);
    DuplicateNotingBuilder builder(document->m_root);
    bool parsed = json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, false);
    if (!parsed)
        return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    for (auto& [path, key] : builder.duplicates()) {
        if (const json* object = resolve(document->m_root, path))
            document->m_duplicates[object].push_back(std::move(key));
    }
    return document;
}

bool JsonDocument::has_duplicate(const nlohmann::json& object, std::string_view key) const
{
    auto found = m_duplicates.find(&object);
    if (found == m_duplicates.end())
        return false;
    for (const auto& name : found->second)
        if (name == key)
            return true;
    return false;
}

const nlohmann::json* CommandArgs::find(std::string_view key) const
{
    if (!m_value || !m_value->is_object())
        return nullptr;
    auto found = m_value->find(key);
    if (found == m_value->end())
        return nullptr;
    return &*found;
}

std::string describe_unexpected(const nlohmann::json& value)
{
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        return "null";
    case json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
        return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string:
        return "string " + text::debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    case json::value_t::binary:
        return "byte array";
    }
    return "null";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value_integer(std::string_view integer_text, std::string_view expected)
{
    return "invalid value: integer `" + std::string(integer_text) + "`, expected " + std::string(expected);
}

std::string rejection(std::string_view command, std::string_view key, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}
