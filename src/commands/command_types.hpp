#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/wrapper.hpp"
#include "core/json_writer.hpp"
#include "core/record.hpp"

// The types of every command as JSON: each command's arguments record as the wrapper reads it and its result as
// the writer writes it, with every record, shape and enumeration they name defined once. The page's command types
// are generated from this text, so a key or a type that changes here fails the page's type check.
//
// A type is {"type":"integer"|"number"|"boolean"|"string"|"null"}, {"type":"nullable"|"list"|"keyed","of":T},
// {"type":"tuple","of":[T,…]} or {"type":"ref","name":N}. A definition is {"kind":"record","fields":[{"key",
// "type","optional"}]} (optional: the key may be left out), {"kind":"alias","type":T} or {"kind":"enum",
// "values":[…]}. A command also says whether it only reads ("reads"), and the catalogue lists every event the
// backend tells the page of, {"name","kind":"change"|"shell"} (commands/events.hpp), and the colours handed to
// categories that have none ("palette", core/palette.hpp), which the page offers as well.
namespace commands {

// Whether a command only reads what is stored or may change it. The page keeps the answers of reads in its cache.
enum class Effect { Reads, Writes };

class TypeCatalog {
public:
    using Json = nlohmann::ordered_json;

    // A value as the JSON writer writes it.
    template <class T> Json written()
    {
        if constexpr (std::is_void_v<T>) {
            return scalar("null");
        } else if constexpr (std::same_as<T, bool>) {
            return scalar("boolean");
        } else if constexpr (record::TextEnum<T>) {
            return enumeration<T>();
        } else if constexpr (std::integral<T>) {
            return scalar("integer");
        } else if constexpr (std::floating_point<T>) {
            return scalar("number");
        } else if constexpr (std::convertible_to<const T&, std::string_view>) {
            return scalar("string");
        } else if constexpr (is_std_optional<T>::value) {
            return wrapped("nullable", written<typename T::value_type>());
        } else if constexpr (is_std_vector<T>::value) {
            return wrapped("list", written<typename T::value_type>());
        } else if constexpr (is_written_list<T>::value) {
            return written<std::vector<typename T::value_type>>();
        } else if constexpr (is_std_pair<T>::value) {
            return wrapped(
                "tuple", Json::array({ written<typename T::first_type>(), written<typename T::second_type>() }));
        } else if constexpr (is_keyed_members<T>::value) {
            return wrapped("keyed", written<typename T::value_type>());
        } else if constexpr (record::Shaped<T>) {
            return shape<T>();
        } else {
            static_assert(record::Described<T>, "a result is a scalar, a list, an optional, a record or a shape");
            Json fields = Json::array();
            record::each_field<T>([&](auto, const auto& field) {
                using Member = std::remove_cvref_t<decltype(std::declval<const T&>().*(field.member))>;
                fields.push_back(field_entry(field.name, written<Member>(), false));
            });
            return define(record::Description<T>::name, record_definition(std::move(fields)));
        }
    }

    // A value as an argument reader reads it: records by their field names, their optional fields may be left out.
    template <class T> Json read()
    {
        if constexpr (record::Described<T>) {
            Json fields = Json::array();
            record::each_field<T>([&](auto, const auto& field) {
                using Member = std::remove_cvref_t<decltype(std::declval<const T&>().*(field.member))>;
                const std::string_view key = field.argument_key();
                switch (field.kind) {
                case record::Kind::Required:
                    fields.push_back(field_entry(key, read<Member>(), false));
                    return;
                case record::Kind::Optional:
                case record::Kind::FalseIfAbsent:
                case record::Kind::KeptIfAbsent:
                    fields.push_back(field_entry(key, read<Member>(), true));
                    return;
                case record::Kind::RequiredValue:
                    if constexpr (is_std_optional<Member>::value)
                        fields.push_back(field_entry(key, read<typename Member::value_type>(), false));
                    return;
                }
            });
            return define(record::Description<T>::name, record_definition(std::move(fields)));
        } else if constexpr (is_std_optional<T>::value) {
            return wrapped("nullable", read<typename T::value_type>());
        } else if constexpr (is_std_vector<T>::value) {
            return wrapped("list", read<typename T::value_type>());
        } else {
            return written<T>();
        }
    }

    void add_command(std::string_view name, Effect effect, Json arguments, Json result)
    {
        m_commands.push_back(Json { { "name", name }, { "reads", effect == Effect::Reads },
            { "args", std::move(arguments) }, { "result", std::move(result) } });
    }

    // The whole catalogue, or the first name that two different types were described under.
    [[nodiscard]] std::expected<std::string, std::string> text() const;

private:
    static Json scalar(std::string_view type) { return Json { { "type", type } }; }
    static Json wrapped(std::string_view type, Json inner)
    {
        return Json { { "type", type }, { "of", std::move(inner) } };
    }
    static Json field_entry(std::string_view key, Json type, bool optional)
    {
        return Json { { "key", key }, { "type", std::move(type) }, { "optional", optional } };
    }
    static Json record_definition(Json fields)
    {
        return Json { { "kind", "record" }, { "fields", std::move(fields) } };
    }

    template <class T> Json shape()
    {
        Json type = written<typename record::Shape<T>::written_as>();
        return define(record::Shape<T>::name, Json { { "kind", "alias" }, { "type", std::move(type) } });
    }

    template <class Enum> Json enumeration()
    {
        Json values = Json::array();
        for (const auto& [enumerator, text] : record::EnumTexts<Enum>::values)
            values.push_back(text);
        return define(record::EnumTexts<Enum>::name, Json { { "kind", "enum" }, { "values", std::move(values) } });
    }

    // Defines a name once; a second, different definition under the same name is remembered as a conflict.
    Json define(std::string_view name, Json definition);

    Json m_types = Json::object();
    Json m_commands = Json::array();
    std::optional<std::string> m_conflict;
};

// Describes one command function: its arguments record (none when it takes only state arguments) and its result.
template <auto Function, class Arguments = void>
void describe_command(TypeCatalog& catalog, std::string_view name, Effect effect)
{
    using Signature = CommandSignature<Function, Arguments>;
    TypeCatalog::Json arguments;
    if constexpr (!std::is_void_v<typename Signature::arguments>)
        arguments = catalog.read<typename Signature::arguments>();
    catalog.add_command(name, effect, std::move(arguments), catalog.written<typename Signature::value>());
}

}
