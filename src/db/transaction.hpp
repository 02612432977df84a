#pragma once

#include <type_traits>

#include "db/connection.hpp"

namespace db {

// Runs one service write between BEGIN and COMMIT. A failed write is rolled back (a failed ROLLBACK is not
// reported; the write's own error is). A failed COMMIT can leave the transaction open, for example on a deferred
// constraint; it is then rolled back too, so the connection never stays inside a transaction.
template <class Write>
[[nodiscard]] auto with_transaction(Connection& connection, Write&& write) -> std::invoke_result_t<Write, Connection&>
{
    TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    auto result = write(connection);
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
