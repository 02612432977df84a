#pragma once

#include <type_traits>
#include <utility>

#include "db/connection.hpp"

namespace db {

// A write transaction that ends with its scope: rolled back unless committed, whether the write failed, returned
// early or threw. It begins with `BEGIN IMMEDIATE`, so the write lock is taken before the first statement and a
// second process waits for the busy timeout there instead of failing in the middle of its write.
class WriteTransaction {
public:
    [[nodiscard]] static Result<WriteTransaction> begin(Connection& connection);

    WriteTransaction(WriteTransaction&& other) noexcept
        : m_connection(std::exchange(other.m_connection, nullptr))
    {
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    WriteTransaction& operator=(WriteTransaction&&) = delete;
    ~WriteTransaction() { roll_back(); }

    // Ends the transaction with COMMIT. A failed COMMIT can leave it open, for example on a deferred constraint;
    // it is then rolled back, so the connection never stays inside a transaction. Either way it is over.
    [[nodiscard]] Result<void> commit();

private:
    explicit WriteTransaction(Connection& connection) noexcept
        : m_connection(&connection)
    {
    }

    // A failed ROLLBACK is not reported: the error that made the write stop is.
    void roll_back() noexcept;

    // None once the transaction has ended.
    Connection* m_connection;
};

class WriteScope;

// Runs one service write inside a WriteTransaction and commits it when the write succeeds; a failed write is rolled
// back and its own error is answered, as is a failed commit's.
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

// Savepoints inside a write transaction, for steps whose failure must undo only that step. The statements are
// prepared once for the many steps of a long write (an import's commit); each step is a Savepoint::Step.
class Savepoint {
public:
    class Step;

    [[nodiscard]] static Result<Savepoint> prepare(Connection& connection);

    // Begins one step; what it does is undone when the step ends without being released.
    [[nodiscard]] Result<Step> begin();

private:
    Savepoint(Connection& connection, Statement begin, Statement release, Statement roll_back)
        : m_connection(&connection)
        , m_begin(std::move(begin))
        , m_release(std::move(release))
        , m_roll_back(std::move(roll_back))
    {
    }

    Connection* m_connection;
    Statement m_begin;
    Statement m_release;
    Statement m_roll_back;
};

// One step in a savepoint: released (kept) or rolled back (undone) once, and rolled back when it ends otherwise.
class Savepoint::Step {
public:
    Step(Step&& other) noexcept
        : m_savepoint(std::exchange(other.m_savepoint, nullptr))
    {
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    Step& operator=(Step&&) = delete;
    ~Step();

    // Keeps what the step did, as part of the enclosing transaction.
    [[nodiscard]] Result<void> release();
    // Undoes what the step did and ends it.
    [[nodiscard]] Result<void> roll_back();

private:
    friend class Savepoint;

    explicit Step(Savepoint& savepoint) noexcept
        : m_savepoint(&savepoint)
    {
    }

    // None once the step has ended.
    Savepoint* m_savepoint;
};

template <class Write>
auto with_transaction(Connection& connection, Write&& write) -> std::invoke_result_t<Write, WriteScope&>
{
    auto transaction = TRY(WriteTransaction::begin(connection));
    WriteScope scope(connection);
    auto result = write(scope);
    if (!result)
        return result;
    TRY(transaction.commit());
    return result;
}

}
