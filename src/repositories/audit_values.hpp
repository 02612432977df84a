#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "repositories/audit_repo.hpp"

// The old and new values of audit rows, made from the records' descriptions: each member is named as the record
// writes the field, and the members are sorted by key, as audit values always are. A field added to a record is
// in the audit rows that record it without a line here or in the service.
namespace audit_repo {

namespace detail {

template <class T> nlohmann::json audit_value(const T& value)
{
    if constexpr (is_std_optional<T>::value)
        return value ? audit_value(*value) : nlohmann::json(nullptr);
    else if constexpr (record::TextEnum<T>)
        return nlohmann::json(record::enum_text(value));
    else if constexpr (is_std_vector<T>::value) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& element : value)
            list.push_back(audit_value(element));
        return list;
    } else {
        static_assert(std::is_arithmetic_v<T> || std::convertible_to<const T&, std::string_view>,
            "an audited field is a number, a flag, a text, or an optional or list of them");
        return nlohmann::json(value);
    }
}

}

// The fields of one piece of a record's description (`record::Description<CategoryEntry>::kind`, or all of its
// `fields`), with `beside` adding members that are no field of the record.
template <class Record, class... Fields>
std::string values_of(
    const Record& value, const std::tuple<Fields...>& fields, nlohmann::json beside = nlohmann::json::object())
{
    std::apply(
        [&](const auto&... field) {
            ((beside[std::string(field.name)] = detail::audit_value(value.*(field.member))), ...);
        },
        fields);
    return json_value_to_string(beside);
}

// Every field of the record's description.
template <record::Described Record> std::string values_of(const Record& value)
{
    return values_of(value, record::Description<Record>::fields);
}

// Records the creation of the row just inserted under `id` inside the caller's write transaction: the given fields
// of the row are the new values, and the row's profile is the audit row's.
template <class Row, class... Fields>
[[nodiscard]] Result<void> log_creation(db::Connection& connection, std::string_view table, std::int64_t id,
    const Row& row, const std::tuple<Fields...>& fields)
{
    return log(connection,
        AuditEntry { .table = table,
            .record_id = id,
            .action = AuditAction::Create,
            .new_values = values_of(row, fields),
            .person_id = row.person_id });
}

}
