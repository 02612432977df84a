#include "db/transaction.hpp"

namespace db {

namespace {

Result<void> step_done(Statement& statement)
{
    auto stepped = statement.step();
    statement.reset();
    if (!stepped)
        return std::unexpected(stepped.error());
    return {};
}

}

Result<Savepoint> Savepoint::prepare(Connection& connection)
{
    auto begin = TRY(Statement::prepare(connection, "SAVEPOINT best_effort"));
    auto release = TRY(Statement::prepare(connection, "RELEASE best_effort"));
    auto roll_back = TRY(Statement::prepare(connection, "ROLLBACK TO best_effort"));
    return Savepoint(std::move(begin), std::move(release), std::move(roll_back));
}

Result<void> Savepoint::begin()
{
    return step_done(m_begin);
}

Result<void> Savepoint::release()
{
    return step_done(m_release);
}

Result<void> Savepoint::roll_back()
{
    auto rolled = step_done(m_roll_back);
    auto released = step_done(m_release);
    if (!rolled)
        return rolled;
    return released;
}

}
