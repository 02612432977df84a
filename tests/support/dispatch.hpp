#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "db/db_state.hpp"
#include "support/recording_app.hpp"
#include "support/test_db.hpp"

// A real database behind the real dispatcher, called with JSON text as the page would.
class DispatchFixture {
public:
    DispatchFixture()
        : m_state(TestDb::open_seeded(m_dir / "corvanest.db"))
        , m_context { m_state, app }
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

private:
    TempDir m_dir;
    DbState m_state;
    commands::CommandContext m_context;
};
