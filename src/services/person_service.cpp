#include "services/person_service.hpp"

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"

namespace person_service {

namespace {

// Profile audit rows carry no old values and no profile of their own.
Result<void> log_person_change(
    db::Connection& connection, std::int64_t id, AuditAction action, std::optional<nlohmann::json> new_values)
{
    std::optional<std::string> new_text;
    if (new_values)
        new_text = json_value_to_string(*new_values);
    return audit_repo::log(
        connection, AuditEntry { .table = "persons", .record_id = id, .action = action, .new_values = new_text });
}

}

Result<Person> create_person(db::Connection& connection, const std::string& name)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Person> {
        auto& c = scope.connection();
        auto id = TRY(person_repo::insert_person(c, PersonEntry { .name = name }));
        auto person = TRY(person_repo::get_person(c, id));
        TRY(log_person_change(c, person.id, AuditAction::Create, nlohmann::json { { "name", name } }));
        return person;
    });
}

Result<Person> update_person(db::Connection& connection, std::int64_t id, const std::string& name,
    std::optional<std::int32_t> planning_start_year)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Person> {
        auto& c = scope.connection();
        auto stored = TRY(person_repo::get_person(c, id));
        // An absent year keeps the stored one; a year of 0 is how the page clears it.
        PersonEntry entry { .name = name, .planning_start_year = stored.planning_start_year };
        if (planning_start_year)
            entry.planning_start_year = *planning_start_year == 0 ? std::nullopt : planning_start_year;
        TRY(person_repo::update_person(c, id, entry));
        auto person = TRY(person_repo::get_person(c, id));
        // The audit row records the year as the page sent it, so a clearing 0 stays visible as 0.
        nlohmann::json year = planning_start_year ? nlohmann::json(*planning_start_year) : nlohmann::json(nullptr);
        TRY(log_person_change(
            c, id, AuditAction::Update, nlohmann::json { { "name", name }, { "planning_start_year", year } }));
        return person;
    });
}

Result<Person> extend_planning_start_year(db::Connection& connection, std::int64_t id, std::int32_t year)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Person> {
        auto& c = scope.connection();
        TRY(person_repo::lower_planning_start_year(c, id, year));
        // Logged whether or not the year moved: the request itself is what the log keeps.
        TRY(log_person_change(c, id, AuditAction::Update,
            nlohmann::json { { "op", "extend_start_year" }, { "planning_start_year", year } }));
        return person_repo::get_person(c, id);
    });
}

Result<void> delete_person(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        // The household always keeps one profile, whichever id is asked for.
        if (TRY(person_repo::count_persons(c)) <= 1)
            return std::unexpected(coded_validation_error("last_profile", "The last profile cannot be removed"));
        TRY(person_repo::delete_person(c, id));
        return log_person_change(c, id, AuditAction::Delete, std::nullopt);
    });
}

}
