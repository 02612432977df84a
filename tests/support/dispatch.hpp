#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "db/db_state.hpp"
#include "support/recording_app.hpp"
#include "support/test_db.hpp"

// The answer text of a call refused with the error object of an AppError.
inline std::string refused(const std::string& kind, const std::string& message, const char* code = nullptr)
{
    nlohmann::json error = { { "code", code ? nlohmann::json(code) : nlohmann::json(nullptr) }, { "kind", kind },
        { "message", message } };
    return R"({"ok":false,"error":)" + error.dump() + "}";
}

// The answer text of any command once the session is lost.
inline std::string session_lost()
{
    return refused("session_lost", std::string(AppError::session_lost().message()));
}

// A real database behind the real dispatcher, called with JSON text as the page would.
class DispatchFixture {
public:
    DispatchFixture()
        : m_state(TestDb::open_seeded(m_dir / "corvanest.db"))
        , m_context { m_state, app, dropped }
    {
    }

    // The answer as the test host writes it: {"ok":true,"value":…} or {"ok":false,"error":…}.
    std::string call(const std::string& name, const std::string& arguments = "{}")
    {
        auto document = args::JsonDocument::parse(arguments);
        if (!document)
            return "unparsable arguments: " + document.error();
        auto answer
            = commands::dispatch(m_context, name, args::CommandArgs::json((*document)->root(), document->get()));
        if (!answer)
            return "not handled";
        return std::string(answer->ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + answer->json + "}";
    }

    // Runs a set-up script of plain SQL on the live connection.
    void exec(const std::string& script)
    {
        auto lock = m_state.lock();
        ASSERT_TRUE(lock);
        auto done = lock->connection().execute_batch(script);
        ASSERT_TRUE(done) << done.error().message() << "\n" << script;
    }

    // Aborts a pretend command with an exception while it holds the database lock, which loses the session.
    void lose_session()
    {
        try {
            auto lock = m_state.lock();
            ASSERT_TRUE(lock);
            throw std::runtime_error("lost on purpose");
        } catch (const std::runtime_error&) {
        }
    }

    DbState& state() { return m_state; }
    commands::CommandContext& context() { return m_context; }
    std::filesystem::path db_path() const { return m_dir / "corvanest.db"; }
    // Runs a query on the live connection, for checking what a command left behind.
    template <class T> T query(const std::string& sql)
    {
        auto lock = m_state.lock();
        EXPECT_TRUE(lock);
        return db::query_value<T>(lock->connection(), sql).value();
    }

    RecordingApp app;
    DroppedPaths dropped;

private:
    TempDir m_dir;
    DbState m_state;
    commands::CommandContext m_context;
};
