#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/record.hpp"

// Reading command arguments out of the page's JSON: every argument by its key and type, with the rejection
// texts the page knows. Nothing here judges a value beyond its JSON shape; that is the command functions' work.
namespace args {

// A parsed request that also remembers which keys an object was given more than once (the value kept is the
// last), so record readers can refuse a field given twice. Parsing is strict: the text is one JSON value with
// nothing but white space around it, and no value nests deeper than MAX_DEPTH arrays and objects, so nothing
// that walks a document later can run out of stack however the text was made.
class JsonDocument {
public:
    static constexpr std::size_t MAX_DEPTH = 128;

    [[nodiscard]] static std::expected<std::unique_ptr<JsonDocument>, std::string> parse(std::string_view text);

    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    const nlohmann::json& root() const { return m_root; }
    bool has_duplicate(const nlohmann::json& object, std::string_view key) const;

    // The keys given twice, by the member map of their object: the map stays where it is while the document is
    // built, however often the node that owns it moves.
    using Duplicates = std::unordered_map<const nlohmann::json::object_t*, std::set<std::string, std::less<>>>;

private:
    JsonDocument() = default;

    nlohmann::json m_root;
    Duplicates m_duplicates;
};

// The arguments of one request: a JSON value (in practice an object keyed by argument name) or a raw byte body.
class CommandArgs {
public:
    static CommandArgs json(const nlohmann::json& value, const JsonDocument* document = nullptr)
    {
        return CommandArgs(&value, document);
    }
    static CommandArgs bytes_payload() { return CommandArgs(nullptr, nullptr); }

    bool is_bytes_payload() const { return m_value == nullptr; }
    // The member under a key; absent (nullptr) too when the arguments are no object.
    const nlohmann::json* find(std::string_view key) const;
    const JsonDocument* document() const { return m_document; }

private:
    CommandArgs(const nlohmann::json* value, const JsonDocument* document)
        : m_value(value)
        , m_document(document)
    {
    }

    const nlohmann::json* m_value;
    const JsonDocument* m_document;
};

template <class T> using ReadResult = std::expected<T, std::string>;

// How a value that does not fit is named in a reading error: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"…\"", "sequence" or "map".
std::string describe_unexpected(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);
std::string invalid_value_integer(std::string_view integer_text, std::string_view expected);

template <class T> struct ValueReader;

template <class T> ReadResult<T> read_value(const nlohmann::json& value, const JsonDocument* document)
{
    return ValueReader<T>::read(value, document);
}

// Integers must be written as integers: 1.0 and 1e0 are floats and refused, even where their value is whole.
template <std::integral T>
requires(!std::same_as<T, bool>) ReadResult<T> read_integer(const nlohmann::json& value, std::string_view expected)
{
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::unexpected(invalid_value_integer(std::to_string(number), expected));
        return static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min())
            || (number > 0
                && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return std::unexpected(invalid_value_integer(std::to_string(number), expected));
        return static_cast<T>(number);
    }
    return std::unexpected(invalid_type(value, expected));
}

template <> struct ValueReader<std::int64_t> {
    static ReadResult<std::int64_t> read(const nlohmann::json& value, const JsonDocument*)
    {
        return read_integer<std::int64_t>(value, "i64");
    }
};

template <> struct ValueReader<std::int32_t> {
    static ReadResult<std::int32_t> read(const nlohmann::json& value, const JsonDocument*)
    {
        return read_integer<std::int32_t>(value, "i32");
    }
};

template <> struct ValueReader<std::uint8_t> {
    static ReadResult<std::uint8_t> read(const nlohmann::json& value, const JsonDocument*)
    {
        return read_integer<std::uint8_t>(value, "u8");
    }
};

template <> struct ValueReader<double> {
    static ReadResult<double> read(const nlohmann::json& value, const JsonDocument*)
    {
        if (!value.is_number())
            return std::unexpected(invalid_type(value, "f64"));
        return value.get<double>();
    }
};

template <> struct ValueReader<bool> {
    static ReadResult<bool> read(const nlohmann::json& value, const JsonDocument*)
    {
        if (!value.is_boolean())
            return std::unexpected(invalid_type(value, "a boolean"));
        return value.get<bool>();
    }
};

template <> struct ValueReader<std::string> {
    static ReadResult<std::string> read(const nlohmann::json& value, const JsonDocument*)
    {
        if (!value.is_string())
            return std::unexpected(invalid_type(value, "a string"));
        return value.get<std::string>();
    }
};

// A text read where it stands: a view of the string in the arguments, which stay with the request until its command
// has answered. An arguments record is read and handed to its command within that one call, so a field of this type
// never outlives the string it views; it spares a bank file's megabytes a copy.
template <> struct ValueReader<std::string_view> {
    static ReadResult<std::string_view> read(const nlohmann::json& value, const JsonDocument*)
    {
        if (!value.is_string())
            return std::unexpected(invalid_type(value, "a string"));
        return std::string_view(value.get_ref<const std::string&>());
    }
};

template <class T> struct ValueReader<std::optional<T>> {
    static ReadResult<std::optional<T>> read(const nlohmann::json& value, const JsonDocument* document)
    {
        if (value.is_null())
            return std::nullopt;
        auto inner = read_value<T>(value, document);
        if (!inner)
            return std::unexpected(std::move(inner).error());
        return std::optional<T>(std::move(*inner));
    }
};

// A list is read whole; its first element that does not read refuses the list.
template <class T> struct ValueReader<std::vector<T>> {
    static ReadResult<std::vector<T>> read(const nlohmann::json& value, const JsonDocument* document)
    {
        if (!value.is_array())
            return std::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> list;
        list.reserve(value.size());
        for (const auto& element : value) {
            auto item = read_value<T>(element, document);
            if (!item)
                return std::unexpected(std::move(item).error());
            list.push_back(std::move(*item));
        }
        return list;
    }
};

// Records: a JSON object read by the field names of their description (in the sorted order of its keys), or a
// JSON array of the fields in the listed order. A change read as a record (inside a command's arguments) notes
// which of its kept-if-absent fields were left out, as a command's own arguments record does; in the array form a
// field past the end is left out.
using record::Kind;

template <class Record> std::string record_expectation()
{
    return "struct " + std::string(record::Description<Record>::name);
}

template <record::Described Record> struct ValueReader<Record> {
    static_assert(!record::has_kind<Record>(Kind::RequiredValue), "a required value is only a command argument");
    static_assert(!record::TracksUnsent<Record> || record::field_count<Record> <= record::Unsent {}.size(),
        "a change records its left-out fields by their places");
    static constexpr auto& fields = record::Description<Record>::fields;
    static constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;

    static ReadResult<Record> read(const nlohmann::json& value, const JsonDocument* document)
    {
        if (value.is_object())
            return read_object(value, document);
        if (value.is_array())
            return read_array(value, document);
        return std::unexpected(invalid_type(value, record_expectation<Record>()));
    }

private:
    static void note_unsent(Record& record, std::size_t index)
    {
        if constexpr (record::TracksUnsent<Record>)
            (record.*record::Description<Record>::unsent).set(index);
    }

    template <class F> static void each_field(F&& visit)
    {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            (visit(std::integral_constant<std::size_t, I> {}, std::get<I>(fields)), ...);
        }
        (std::make_index_sequence<field_count> {});
    }

    static ReadResult<Record> read_object(const nlohmann::json& object, const JsonDocument* document)
    {
        Record record {};
        std::array<bool, field_count> seen {};
        for (const auto& [key, value] : object.items()) {
            std::optional<std::string> error;
            each_field([&](auto index, const auto& field) {
                if (error || key != field.argument_key())
                    return;
                using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
                auto read = read_value<Member>(value, document);
                if (!read) {
                    error = std::move(read).error();
                    return;
                }
                record.*(field.member) = std::move(*read);
                seen[index] = true;
                if (document && document->has_duplicate(object, key))
                    error = "duplicate field `" + std::string(field.argument_key()) + "`";
            });
            if (error)
                return std::unexpected(std::move(*error));
        }
        std::optional<std::string> missing;
        each_field([&](auto index, const auto& field) {
            if (!missing && !seen[index] && field.kind == Kind::Required)
                missing = "missing field `" + std::string(field.argument_key()) + "`";
            if (!seen[index] && field.kind == Kind::KeptIfAbsent)
                note_unsent(record, index);
        });
        if (missing)
            return std::unexpected(std::move(*missing));
        return record;
    }

    static ReadResult<Record> read_array(const nlohmann::json& array, const JsonDocument* document)
    {
        Record record {};
        std::optional<std::string> error;
        const std::size_t length = array.size();
        each_field([&](auto index, const auto& field) {
            if (error)
                return;
            if (index >= length) {
                if (field.kind == Kind::KeptIfAbsent)
                    note_unsent(record, index);
                else if (field.kind != Kind::FalseIfAbsent)
                    error = "invalid length " + std::to_string(length) + ", expected " + record_expectation<Record>()
                        + " with " + std::to_string(field_count) + " elements";
                return;
            }
            using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
            auto read = read_value<Member>(array[index], document);
            if (!read) {
                error = std::move(read).error();
                return;
            }
            record.*(field.member) = std::move(*read);
        });
        if (error)
            return std::unexpected(std::move(*error));
        if (length > field_count)
            return std::unexpected("invalid length " + std::to_string(length) + ", expected fewer elements in array");
        return record;
    }
};

// The rejection of an argument that cannot be read, as the page receives it.
std::string rejection(std::string_view command, std::string_view key, std::string_view reason);

template <class T> struct is_optional_argument : std::false_type {
};
template <class T> struct is_optional_argument<std::optional<T>> : std::true_type {
};

// Reads one argument by its key. The error is the whole rejection text.
template <class T> ReadResult<T> read_argument(const CommandArgs& args, std::string_view command, std::string_view key)
{
    if (args.is_bytes_payload())
        return std::unexpected(rejection(command, key,
            "command " + std::string(command) + " expected a value for key " + std::string(key)
                + " but the IPC call used a bytes payload"));
    const nlohmann::json* value = args.find(key);
    if (!value) {
        if constexpr (is_optional_argument<T>::value)
            return T {};
        return std::unexpected(
            rejection(command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    auto read = read_value<T>(*value, args.document());
    if (!read)
        return std::unexpected(rejection(command, key, read.error()));
    return std::move(*read);
}

}
