/*
 * Runs the SQL that opens, ends and undoes write transactions and the savepoints inside them. Each
 * handle keeps a pointer that is set to null when it ends or is moved from, so a destructor rolls
 * back only what is still open. A step borrows the prepared statements of its Savepoint, which
 * must therefore stay in place and outlive the step.
 */
#include "db/transaction.hpp"

namespace db {

namespace {

Result<void> step_done(Statement& statement)
{
    auto stepped = statement.step();
    // Reset after a failure too, because the same statement runs again for later steps.
    statement.reset();
    if (!stepped)
        return std::unexpected(stepped.error());
    return {};
}

}

Result<WriteTransaction> WriteTransaction::begin(Connection& connection)
{
    TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    return WriteTransaction(connection);
}

Result<void> WriteTransaction::commit()
{
    // Cleared before COMMIT runs, so the destructor does not roll back a second time; a second
    // call would dereference null.
    Connection& connection = *std::exchange(m_connection, nullptr);
    auto committed = connection.execute_batch("COMMIT");
    if (!committed && connection.in_transaction())
        (void)connection.execute_batch("ROLLBACK");
    return committed;
}

void WriteTransaction::roll_back() noexcept
{
    if (Connection* connection = std::exchange(m_connection, nullptr))
        (void)connection->execute_batch("ROLLBACK");
}

Result<Savepoint> Savepoint::prepare(Connection& connection)
{
    auto begin = TRY(Statement::prepare(connection, "SAVEPOINT best_effort"));
    auto release = TRY(Statement::prepare(connection, "RELEASE best_effort"));
    auto roll_back = TRY(Statement::prepare(connection, "ROLLBACK TO best_effort"));
    return Savepoint(connection, std::move(begin), std::move(release), std::move(roll_back));
}

Result<Savepoint::Step> Savepoint::begin()
{
    TRY(step_done(m_begin));
    return Step(*this);
}

Savepoint::Step::~Step()
{
    // A failure that ended the whole transaction took the savepoint with it; there is nothing left to undo.
    if (m_savepoint && m_savepoint->m_connection->in_transaction())
        (void)roll_back();
}

Result<void> Savepoint::Step::release()
{
    return step_done(std::exchange(m_savepoint, nullptr)->m_release);
}

Result<void> Savepoint::Step::roll_back()
{
    Savepoint& savepoint = *std::exchange(m_savepoint, nullptr);
    auto rolled = step_done(savepoint.m_roll_back);
    // ROLLBACK TO undoes the changes but keeps the savepoint open, so it is released as well; if
    // both fail, the rollback's error is answered.
    auto released = step_done(savepoint.m_release);
    if (!rolled)
        return rolled;
    return released;
}

}
