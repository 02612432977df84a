#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/record.hpp"

// The compact text of a JSON value; objects built as values keep their members sorted by key. Text that is not
// valid UTF-8 is written with U+FFFD in place of each ill-formed part, as the writer below does.
std::string json_value_to_string(const nlohmann::json& value);

// Compact JSON of command results, members in the record's field order. Records provide
// `void write_json(JsonWriter&, const Record&)`, found by argument-dependent lookup.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out)
        : m_out(out)
    {
    }

    template <class Fields> void object(Fields&& fields)
    {
        m_out += '{';
        m_first = true;
        fields();
        m_out += '}';
        m_first = false;
    }

    template <class T> void field(std::string_view name, const T& value)
    {
        separate();
        // Member names are the program's own snake_case literals: nothing in them needs escaping.
        m_out += '"';
        m_out += name;
        m_out += "\":";
        write(value);
    }

    // A member whose name comes from data (a settings key, an id), escaped like any text.
    template <class T> void data_field(std::string_view name, const T& value)
    {
        separate();
        write_string(name);
        m_out += ':';
        write(value);
    }

    template <class T> void write(const T& value);

    // A described record as one object, members in the record's order.
    template <record::Described Record> void record_object(const Record& value);

    // Text that is not valid UTF-8 (a file restored from elsewhere may hold any bytes) is written with U+FFFD in
    // place of each ill-formed part, so an answer is always valid JSON text.
    void write_string(std::string_view text);
    void write_double(double value);
    void write_raw(std::string_view json) { m_out += json; }

private:
    void separate()
    {
        if (!m_first)
            m_out += ',';
        m_first = false;
    }

    template <class Range> void write_array(const Range& range)
    {
        m_out += '[';
        m_first = true;
        for (const auto& element : range) {
            separate();
            write(element);
        }
        m_out += ']';
        m_first = false;
    }

    std::string& m_out;
    bool m_first { true };
};

// A list of (name, value) pairs written as one JSON object, members in list order.
template <class T> struct JsonMembers {
    const std::vector<std::pair<std::string, T>>& members;
};

// An object whose member names come from data (settings keys), members in list order; the owning form of
// JsonMembers, for a record's field.
template <class T> struct KeyedMembers {
    using value_type = T;
    std::vector<std::pair<std::string, T>> entries;
};

// A list's JSON text written element by element as the elements were read, for lists too long to hold whole
// as records first; an answer takes the text as it stands. The page's types see a list of `Element`.
template <class Element> struct WrittenList {
    using value_type = Element;
    std::string text;
};

template <class T> struct is_written_list : std::false_type {
};
template <class Element> struct is_written_list<WrittenList<Element>> : std::true_type {
};

template <class T> struct is_json_members : std::false_type {
};
template <class T> struct is_json_members<JsonMembers<T>> : std::true_type {
};
template <class T> struct is_keyed_members : std::false_type {
};
template <class T> struct is_keyed_members<KeyedMembers<T>> : std::true_type {
};

template <class T> struct is_std_vector : std::false_type {
};
template <class T> struct is_std_vector<std::vector<T>> : std::true_type {
};
template <class T> struct is_std_pair : std::false_type {
};
template <class A, class B> struct is_std_pair<std::pair<A, B>> : std::true_type {
};
template <class T> struct is_std_optional : std::false_type {
};
template <class T> struct is_std_optional<std::optional<T>> : std::true_type {
};

template <class T> void JsonWriter::write(const T& value)
{
    using namespace std::string_view_literals;
    if constexpr (std::same_as<T, bool>) {
        m_out += value ? "true"sv : "false"sv;
    } else if constexpr (std::integral<T>) {
        // The digits go straight into the text, with no string of their own on the way.
        std::array<char, 24> digits;
        auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        m_out.append(digits.data(), end);
    } else if constexpr (std::floating_point<T>) {
        write_double(static_cast<double>(value));
    } else if constexpr (std::same_as<T, std::nullptr_t> || std::same_as<T, std::nullopt_t>) {
        m_out += "null"sv;
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
        write_string(std::string_view(value));
    } else if constexpr (is_std_optional<T>::value) {
        if (value)
            write(*value);
        else
            m_out += "null"sv;
    } else if constexpr (is_std_vector<T>::value) {
        write_array(value);
    } else if constexpr (is_std_pair<T>::value) {
        m_out += '[';
        write(value.first);
        m_out += ',';
        write(value.second);
        m_out += ']';
        m_first = false;
    } else if constexpr (is_json_members<T>::value) {
        object([&] {
            for (const auto& [name, member] : value.members)
                data_field(name, member);
        });
    } else if constexpr (is_keyed_members<T>::value) {
        write(JsonMembers<typename T::value_type> { value.entries });
    } else if constexpr (record::TextEnum<T>) {
        write_string(record::enum_text(value));
    } else if constexpr (std::same_as<T, nlohmann::json>) {
        write_raw(json_value_to_string(value));
    } else if constexpr (is_written_list<T>::value) {
        write_raw(value.text);
    } else {
        write_json(*this, value);
    }
}

// What comes before each field's value in a record's object: `"name":` for the first field and `,"name":` for
// every other, since a record writes all of its fields. Made once per record type from its description, so that
// a list of thousands of records appends one ready text per member.
template <record::Described Record> const std::array<std::string, record::field_count<Record>>& record_json_keys()
{
    static const auto keys = [] {
        std::array<std::string, record::field_count<Record>> made;
        record::each_field<Record>([&](auto index, const auto& field) {
            // Member names are the program's own snake_case literals: nothing in them needs escaping.
            made[index] = std::string(index == 0 ? "\"" : ",\"") + std::string(field.name) + "\":";
        });
        return made;
    }();
    return keys;
}

template <record::Described Record> void JsonWriter::record_object(const Record& value)
{
    const auto& keys = record_json_keys<Record>();
    m_out += '{';
    record::each_field<Record>([&](auto index, const auto& field) {
        m_out += keys[index];
        write(value.*(field.member));
    });
    m_out += '}';
    m_first = false;
}

// The compact JSON text of any value the writer knows.
template <class T> std::string to_json_text(const T& value)
{
    std::string out;
    // Lists of records are the large answers; a rough first guess spares most of the regrowing.
    if constexpr (is_std_vector<T>::value)
        out.reserve(64 + value.size() * 512);
    JsonWriter writer(out);
    writer.write(value);
    return out;
}

// A list written ahead is its own text: it is handed on, not copied.
template <class Element> std::string to_json_text(WrittenList<Element>&& list)
{
    return std::move(list.text);
}

// Writes a list one element at a time into a text of its own, as its elements are read.
template <class Element> class ListWriter {
public:
    ListWriter()
        : m_writer(m_text)
    {
        m_text += '[';
    }
    ListWriter(const ListWriter&) = delete;
    ListWriter& operator=(const ListWriter&) = delete;

    void add(const Element& element)
    {
        if (m_count++ != 0)
            m_text += ',';
        m_writer.write(element);
    }

    WrittenList<Element> finish() &&
    {
        m_text += ']';
        return { std::move(m_text) };
    }

private:
    std::string m_text;
    JsonWriter m_writer;
    std::size_t m_count { 0 };
};
