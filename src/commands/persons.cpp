#include "commands/persons.hpp"

#include "services/person_service.hpp"

namespace commands {

Result<Person> get_person(DbState& db, std::int64_t id)
{
    auto lock = TRY(db.lock());
    return person_repo::get_person(lock.connection(), id);
}

Result<std::vector<Person>> list_persons(DbState& db)
{
    auto lock = TRY(db.lock());
    return person_repo::list_persons(lock.connection());
}

Result<Person> create_person(DbState& db, std::string name)
{
    auto lock = TRY(db.lock());
    return person_service::create_person_tx(lock.connection(), name);
}

Result<Person> update_person(
    DbState& db, std::int64_t id, std::string name, std::optional<std::int32_t> planning_start_year)
{
    auto lock = TRY(db.lock());
    return person_service::update_person_tx(lock.connection(), id, name, planning_start_year);
}

Result<Person> extend_planning_start_year(DbState& db, std::int64_t id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    return person_service::extend_planning_start_year_tx(lock.connection(), id, year);
}

Result<void> delete_person(DbState& db, std::int64_t id)
{
    auto lock = TRY(db.lock());
    return person_service::delete_person_tx(lock.connection(), id);
}

}
