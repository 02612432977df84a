#pragma once

#include <cstdint>
#include <optional>

#include "db/connection.hpp"

namespace db {

// Widens the connection's page cache for as long as this object lives, for one write that changes thousands of
// table and index pages. Past the cache's size SQLite spills changed pages to the log in the middle of the
// transaction, reads them back moments later and writes them to the log once more at the commit. The wider cache
// fills only as far as the write needs, and it is given back, down to the connection's own size, when this object
// ends; declare it before the transaction begins, so that it ends after the transaction has.
class WiderPageCache {
public:
    WiderPageCache(Connection& connection, std::int64_t kib);

    WiderPageCache(const WiderPageCache&) = delete;
    WiderPageCache& operator=(const WiderPageCache&) = delete;

    ~WiderPageCache();

private:
    Connection& m_connection;
    std::optional<std::int64_t> m_previous;
};

}
