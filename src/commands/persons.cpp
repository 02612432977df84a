/*
 * Runs the profile commands, each under the database lock, and returns what the layer below
 * answers unchanged. The lock is held in a local until the return, so the call runs wholly under
 * it; when it cannot be had, the command ends with that error before the database is used.
 */
#include "commands/persons.hpp"

#include "services/person_service.hpp"

namespace commands {

Result<Person> get_person(DbState& db, IdArgs args)
{
    auto lock = TRY(db.lock());
    // Both reads go straight to person_repo; the changes go through person_service.
    return person_repo::get_person(lock.connection(), args.id);
}

Result<std::vector<Person>> list_persons(DbState& db)
{
    auto lock = TRY(db.lock());
    return person_repo::list_persons(lock.connection());
}

Result<Person> create_person(DbState& db, NewPersonArgs args)
{
    auto lock = TRY(db.lock());
    return person_service::create_person(lock.connection(), args.name);
}

Result<Person> update_person(DbState& db, PersonChange change)
{
    auto lock = TRY(db.lock());
    return person_service::update_person(lock.connection(), change.id, change.name, change.planning_start_year);
}

Result<Person> extend_planning_start_year(DbState& db, PlanningStartExtension extension)
{
    auto lock = TRY(db.lock());
    return person_service::extend_planning_start_year(lock.connection(), extension.id, extension.year);
}

Result<void> delete_person(DbState& db, IdArgs args)
{
    auto lock = TRY(db.lock());
    return person_service::delete_person(lock.connection(), args.id);
}

}
