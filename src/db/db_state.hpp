#pragma once

#include <exception>
#include <mutex>

#include "db/connection.hpp"

class DbLock;

// The single database connection of the process behind its mutex. A command that is aborted by an unexpected
// failure while it holds the lock leaves the state lost for good: the connection may be inside a half-done
// write, so every later command answers the session-lost error until the application is restarted.
class DbState {
public:
    explicit DbState(db::Connection connection)
        : m_connection(std::move(connection))
    {
    }
    DbState(const DbState&) = delete;
    DbState& operator=(const DbState&) = delete;

    // Waits for the lock; a lost state answers the session-lost error and is released again at once.
    [[nodiscard]] Result<DbLock> lock();

    bool is_lost()
    {
        std::lock_guard guard(m_mutex);
        return m_lost;
    }

private:
    friend class DbLock;

    std::mutex m_mutex;
    bool m_lost { false };
    db::Connection m_connection;
};

// Holds the connection's lock; marks the state lost when it is released by an exception unwinding through it.
class DbLock {
public:
    DbLock(DbLock&& other) noexcept
        : m_state(std::exchange(other.m_state, nullptr))
        , m_lock(std::move(other.m_lock))
        , m_exceptions_at_lock(other.m_exceptions_at_lock)
    {
    }
    DbLock(const DbLock&) = delete;
    DbLock& operator=(const DbLock&) = delete;
    DbLock& operator=(DbLock&&) = delete;

    ~DbLock()
    {
        if (m_state && std::uncaught_exceptions() > m_exceptions_at_lock)
            m_state->m_lost = true;
    }

    db::Connection& connection() { return m_state->m_connection; }
    db::Connection* operator->() { return &m_state->m_connection; }

private:
    friend class DbState;

    DbLock(DbState& state, std::unique_lock<std::mutex> lock)
        : m_state(&state)
        , m_lock(std::move(lock))
        , m_exceptions_at_lock(std::uncaught_exceptions())
    {
    }

    DbState* m_state;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions_at_lock;
};

inline Result<DbLock> DbState::lock()
{
    std::unique_lock guard(m_mutex);
    if (m_lost)
        return std::unexpected(AppError::session_lost());
    return DbLock(*this, std::move(guard));
}
