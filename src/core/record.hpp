#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// Records described once. A record's description lists, in order, each field's key, member and kind; the
// command wrapper reads a command's arguments record by it (key by key, stopping at the first that cannot be
// read), nested argument records are read by it, and results are written by it, members in the listed order.
// A new field is its member in the struct and its line in the description beside it; no reader, writer or
// registration changes.
//
//     struct Goal { std::int64_t id; std::string name; };
//     template <> struct record::Description<Goal> {
//         static constexpr std::string_view name = "Goal";
//         static constexpr auto fields = std::make_tuple(required("id", &Goal::id), required("name", &Goal::name));
//     };
namespace record {

enum class Kind {
    Required,
    Optional, // may be absent or null; the member is a std::optional
    FalseIfAbsent, // a flag that is false when absent (never when null); only inside nested records
    // must be sent and not null, though the member is a std::optional: the record shares its fields with one whose
    // key may be left out; only for command arguments
    RequiredValue,
    // a field of a change that may be absent or null, the member a std::optional: null clears the stored value, and
    // an absent key keeps it (see `keep_unsent`), so a caller that does not know the field yet cannot wipe it. In a
    // record that keeps no stored values (a creation sharing the change's fields) it is an optional field. Only for
    // command arguments
    KeptIfAbsent,
};

template <class Record, class T> struct Field {
    std::string_view name;
    T Record::*member;
    Kind kind;
    // The key an arguments reader finds the field under, when the page sends it under another name than the one it
    // is written under (none: the same name).
    std::string_view sent_key {};

    constexpr std::string_view argument_key() const { return sent_key.empty() ? name : sent_key; }
    constexpr Field sent_as(std::string_view key) const
    {
        Field field = *this;
        field.sent_key = key;
        return field;
    }
};

template <class Record, class T> constexpr Field<Record, T> required(std::string_view name, T Record::*member)
{
    return { name, member, Kind::Required };
}

template <class Record, class T> constexpr Field<Record, T> optional(std::string_view name, T Record::*member)
{
    return { name, member, Kind::Optional };
}

template <class Record, class T>
constexpr Field<Record, std::optional<T>> required_value(std::string_view name, std::optional<T> Record::*member)
{
    return { name, member, Kind::RequiredValue };
}

template <class Record> constexpr Field<Record, bool> false_if_absent(std::string_view name, bool Record::*member)
{
    return { name, member, Kind::FalseIfAbsent };
}

template <class Record, class T>
constexpr Field<Record, std::optional<T>> kept_if_absent(std::string_view name, std::optional<T> Record::*member)
{
    return { name, member, Kind::KeptIfAbsent };
}

// Specialised per record: `static constexpr std::string_view name` and `static constexpr auto fields`, a tuple
// of fields in the order they are read and written.
template <class Record> struct Description;

template <class Record>
concept Described = requires
{
    Description<Record>::fields;
};

template <Described Record>
inline constexpr std::size_t field_count
    = std::tuple_size_v<std::remove_cvref_t<decltype(Description<Record>::fields)>>;

// Calls `visit(index, field)` for every field in order; the index is a std::integral_constant.
template <Described Record, class Visit> constexpr void each_field(Visit&& visit)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (visit(std::integral_constant<std::size_t, I> {}, std::get<I>(Description<Record>::fields)), ...);
    }
    (std::make_index_sequence<field_count<Record>> {});
}

// A value that a writer of its own writes (a fast path, member names that come from data) states the shape it
// writes as an equivalent type the writer knows, so that the page's types can be derived from it:
//
//     template <> struct record::Shape<ContentBytes> {
//         static constexpr std::string_view name = "ContentBytes";
//         using written_as = std::vector<std::uint8_t>;
//     };
template <class T> struct Shape;

template <class T>
concept Shaped = requires
{
    typename Shape<T>::written_as;
};

// The texts an enumeration is written as, one per enumerator:
//
//     template <> struct record::EnumTexts<Reason> {
//         static constexpr std::string_view name = "Reason";
//         static constexpr std::array values = { std::pair { Reason::NoAccount, std::string_view("no_account") } };
//     };
template <class Enum> struct EnumTexts;

template <class Enum>
concept TextEnum = std::is_enum_v<Enum> && requires
{
    EnumTexts<Enum>::values;
};

template <TextEnum Enum> constexpr std::string_view enum_text(Enum value)
{
    for (const auto& [enumerator, text] : EnumTexts<Enum>::values) {
        if (enumerator == value)
            return text;
    }
    return {};
}

template <Described Record> constexpr bool has_kind(Kind kind)
{
    bool found = false;
    each_field<Record>([&](auto, const auto& field) { found = found || field.kind == kind; });
    return found;
}

// Which kept-if-absent fields of a change its caller left out, by their places in the change's description. A
// change record with such fields holds one and names it in its description: `static constexpr auto unsent =
// &R::unsent;`.
using Unsent = std::bitset<64>;

template <class Record>
concept TracksUnsent = Described<Record> && requires(Record& value)
{
    {
        value.*Description<Record>::unsent
        } -> std::same_as<Unsent&>;
};

// Gives every kept-if-absent field that the caller left out the stored value, so that the change writes it back as
// it was.
template <Described Change, class Stored> void keep_unsent(Change& change, const Stored& stored)
{
    static_assert(!has_kind<Change>(Kind::KeptIfAbsent) || TracksUnsent<Change>,
        "a change with kept-if-absent fields records which of them its caller left out");
    if constexpr (TracksUnsent<Change>) {
        each_field<Change>([&](auto index, const auto& field) {
            if constexpr (std::get<decltype(index)::value>(Description<Change>::fields).kind == Kind::KeptIfAbsent) {
                if ((change.*Description<Change>::unsent).test(index))
                    change.*(field.member) = stored.*(field.member);
            }
        });
    }
}

}

// Results are written by their description: a JSON object with one member per field, in the listed order.
// Found by argument-dependent lookup from the JSON writer; a hand-written `write_json` for a record wins over it.
template <class Writer, record::Described Record> void write_json(Writer& writer, const Record& value)
{
    writer.record_object(value);
}
