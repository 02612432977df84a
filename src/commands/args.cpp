#include "commands/args.hpp"

#include <charconv>
#include <cstdio>

#include "core/format.hpp"

namespace args {

namespace {

using nlohmann::json;

// Builds the document like nlohmann's own DOM parser, notes every key an object was given twice, and refuses
// nesting deeper than the document allows. A key given again replaces its earlier value; whatever was noted
// inside that value is forgotten with it, so every note left names a node of the finished document.
class DuplicateNotingBuilder : public nlohmann::json_sax<json> {
public:
    DuplicateNotingBuilder(json& root, JsonDocument::Duplicates& duplicates)
        : m_root(root)
        , m_duplicates(duplicates)
    {
    }

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }

    bool key(string_t& name) override
    {
        const auto& members = *m_stack.back()->get_ptr<const json::object_t*>();
        if (members.contains(name))
            m_duplicates[&members].insert(name);
        m_pending_key = std::move(name);
        return true;
    }

    bool end_object() override
    {
        m_stack.pop_back();
        return true;
    }

    bool end_array() override
    {
        m_stack.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    bool open(json&& container)
    {
        if (m_stack.size() == JsonDocument::MAX_DEPTH) {
            m_error = "nested deeper than " + std::to_string(JsonDocument::MAX_DEPTH) + " arrays and objects";
            return false;
        }
        m_stack.push_back(place(std::move(container)));
        return true;
    }

    bool put(json&& value)
    {
        place(std::move(value));
        return true;
    }

    // An open container is only ever the last element of its parent or a member no later key can reach before
    // it closes, so the pointers on the stack stay valid while it is open.
    json* place(json&& value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& parent = *m_stack.back();
        if (parent.is_array()) {
            auto& elements = *parent.get_ptr<json::array_t*>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        auto& members = *parent.get_ptr<json::object_t*>();
        auto [slot, inserted] = members.try_emplace(std::move(m_pending_key));
        if (!inserted)
            forget_duplicates_within(slot->second);
        slot->second = std::move(value);
        return &slot->second;
    }

    // Walks the value a repeated key replaces, with a list rather than recursion: each node is walked at most
    // once, as the value is dropped right after.
    void forget_duplicates_within(const json& replaced)
    {
        if (m_duplicates.empty() || !replaced.is_structured())
            return;
        std::vector<const json*> pending { &replaced };
        while (!pending.empty()) {
            const json* node = pending.back();
            pending.pop_back();
            if (const auto* members = node->get_ptr<const json::object_t*>())
                m_duplicates.erase(members);
            for (const auto& child : *node)
                if (child.is_structured())
                    pending.push_back(&child);
        }
    }

    json& m_root;
    JsonDocument::Duplicates& m_duplicates;
    std::vector<json*> m_stack;
    std::string m_pending_key;
    std::string m_error;
};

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
    DuplicateNotingBuilder builder(document->m_root, document->m_duplicates);
    // Strict: text after the one value is an error, never a second request quietly left unread.
    constexpr bool strict = true;
    bool parsed = json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, strict);
    if (!parsed)
        return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return document;
}

bool JsonDocument::has_duplicate(const nlohmann::json& object, std::string_view key) const
{
    const auto* members = object.get_ptr<const json::object_t*>();
    if (!members)
        return false;
    auto found = m_duplicates.find(members);
    return found != m_duplicates.end() && found->second.contains(key);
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
