#pragma once

#include <type_traits>

#include "db/connection.hpp"

namespace db {

class WriteScope;

// Runs one service write between BEGIN and COMMIT. A failed write is rolled back (a failed ROLLBACK is not
// reported; the write's own error is). A failed COMMIT can leave the transaction open, for example on a deferred
// constraint; it is then rolled back too, so the connection never stays inside a transaction.
template <class Write>
[[nodiscard]] auto with_transaction(Connection& connection, Write&& write) -> std::invoke_result_t<Write, WriteScope&>;

// The proof that code runs inside a write transaction: only with_transaction makes one, for the write it runs,
// and it can be neither copied nor moved out of that write. A body that must share its caller's transaction
// takes a WriteScope&, so calling it from outside one does not compile; a function that opens its own
// transaction takes the Connection&, and a WriteScope does not convert to one.
class WriteScope {
public:
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    // The connection the transaction runs on, for the statements of the repositories.
    [[nodiscard]] Connection& connection() noexcept { return m_connection; }

private:
    explicit WriteScope(Connection& connection) noexcept
        : m_connection(connection)
    {
    }

    template <class Write>
    friend auto with_transaction(Connection& connection, Write&& write) -> std::invoke_result_t<Write, WriteScope&>;

    Connection& m_connection;
};

// A savepoint inside a write transaction, for one step whose failure must undo only that step; prepared once
// for the many steps of a long write (an import's commit), each step begun and released or rolled back.
class Savepoint {
public:
    [[nodiscard]] static Result<Savepoint> prepare(Connection& connection);

    [[nodiscard]] Result<void> begin();
    [[nodiscard]] Result<void> release();
    // Undoes what happened since `begin` and releases the savepoint.
    [[nodiscard]] Result<void> roll_back();

private:
    Savepoint(Statement begin, Statement release, Statement roll_back)
        : m_begin(std::move(begin))
        , m_release(std::move(release))
        , m_roll_back(std::move(roll_back))
    {
    }

    Statement m_begin;
    Statement m_release;
    Statement m_roll_back;
};

template <class Write>
auto with_transaction(Connection& connection, Write&& write) -> std::invoke_result_t<Write, WriteScope&>
{
    TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    WriteScope scope(connection);
    auto result = write(scope);
    if (!result) {
        (void)connection.execute_batch("ROLLBACK");
        return result;
    }
    if (auto committed = connection.execute_batch("COMMIT"); !committed) {
        if (connection.in_transaction())
            (void)connection.execute_batch("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return result;
}

}
