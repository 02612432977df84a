#include "db/page_cache.hpp"

#include <string>

namespace db {

WiderPageCache::WiderPageCache(Connection& connection, std::int64_t kib)
    : m_connection(connection)
{
    auto current = query_value<std::int64_t>(connection, "PRAGMA cache_size");
    if (!current)
        return;
    // A negative size counts KiB, the form of the library's default; a size given in pages is left alone, and the
    // cache is only ever widened here.
    if (*current >= 0 || -*current >= kib)
        return;
    if (connection.execute_batch("PRAGMA cache_size = " + std::to_string(-kib)))
        m_previous = *current;
}

// The cache is a matter of speed only: a failure to narrow it again loses nothing.
WiderPageCache::~WiderPageCache()
{
    if (m_previous)
        (void)m_connection.execute_batch("PRAGMA cache_size = " + std::to_string(*m_previous));
}

}
