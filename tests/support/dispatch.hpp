#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "commands/request.hpp"
#include "core/json_writer.hpp"
#include "db/db_state.hpp"
#include "repositories/transaction_repo.hpp"
#include "support/recording_app.hpp"
#include "support/test_db.hpp"

// The answer text of a call refused with the error object of an AppError.
inline std::string refused(const std::string& kind, const std::string& message, const char* code = nullptr)
{
    nlohmann::json error = { { "code", code ? nlohmann::json(code) : nlohmann::json(nullptr) }, { "kind", kind },
        { "message", message } };
    return R"({"ok":false,"error":)" + error.dump() + "}";
}

// The answer text of a call refused with the error object of an AppError that has no code.
inline std::string error_answer(const char* kind, const std::string& message)
{
    return refused(kind, message);
}

// The answer text of a command that succeeds with no value.
inline const std::string OK_NULL = R"({"ok":true,"value":null})";

// The answer text of a command that succeeds with the value written as the given JSON text.
inline std::string ok(const std::string& value)
{
    return R"({"ok":true,"value":)" + value + "}";
}

// The value of a successful answer; the test fails when the command was refused.
inline nlohmann::json answer_value(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(answer);
    EXPECT_TRUE(parsed["ok"].get<bool>()) << answer;
    return parsed["value"];
}

// Arguments as JSON text: the members of `changes` replace those of `base`, and a null member removes the key, so
// a test can leave out or vary one argument of a full set.
// What a commit answered: {"imported":N,"matched":N,"left_out":N}, or, for a refusal, the whole answer.
inline nlohmann::json commit_counts(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(answer);
    if (!parsed["ok"].get<bool>())
        return parsed;
    return parsed["value"];
}

// The number of confirmed rows a commit imported; -1 (and a failure naming the answer) when it was refused.
inline std::int64_t imported_of(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(answer);
    EXPECT_TRUE(parsed["ok"].get<bool>()) << answer;
    if (!parsed["ok"].get<bool>())
        return -1;
    return parsed["value"]["imported"].get<std::int64_t>();
}

inline std::string with_changes(nlohmann::json base, const nlohmann::json& changes)
{
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            base.erase(key);
        else
            base[key] = value;
    }
    return base.dump();
}

// Set-up SQL for the common case of two profiles: the seeded profile 1 and profile 2 "Sam", each with a current
// account numbered like itself.
inline constexpr const char* TWO_PROFILES_WITH_ACCOUNTS = R"(
    INSERT INTO persons (id, name) VALUES (2, 'Sam');
    INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
    INSERT INTO accounts (id, person_id, name, account_type) VALUES (2, 2, 'Eigen', 'current');
)";

// Set-up SQL for profile 2 "Sam" with an outflow category 7 "Eten" of its own.
inline constexpr const char* SAM_WITH_OWN_CATEGORY = R"(
    INSERT INTO persons (id, name) VALUES (2, 'Sam');
    INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 2, 'Eten', 'outflow');
)";

// Set-up SQL for the checks of a category a transaction may not use: profile 2 "Sam" with its own outflow category
// 7 "Eten", and profile 1's archived outflow category 8 "Oud".
inline constexpr const char* SAM_AND_UNUSABLE_CATEGORIES = R"(
    INSERT INTO persons (id, name) VALUES (2, 'Sam');
    INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 2, 'Eten', 'outflow');
    INSERT INTO categories (id, person_id, name, flow_type_group, deleted_at)
        VALUES (8, 1, 'Oud', 'outflow', datetime('now'));
)";

// Set-up SQL for the import checks: profile 2 "Sam", and profile 1's outflow categories 101 "Boodschappen" and
// 104 "Winkels" that staged rows are filed under.
inline constexpr const char* SAM_AND_SHOPPING_CATEGORIES = R"(
    INSERT INTO persons (id, name) VALUES (2, 'Sam');
    INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (101, 1, 'Boodschappen', 'outflow');
    INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (104, 1, 'Winkels', 'outflow');
)";

// The answer text of a call refused with a plain text (a request that never reached its command function).
inline std::string refused_text(const std::string& text)
{
    return R"({"ok":false,"error":)" + json_value_to_string(nlohmann::json(text)) + "}";
}

// The request line the page would send for a command name and its arguments' JSON text.
inline std::string request_text(const std::string& name, const std::string& arguments)
{
    return R"({"cmd":)" + json_value_to_string(nlohmann::json(name)) + R"(,"args":)" + arguments + "}";
}

// An answer envelope of a request sent without an id, as the tests compare it: the leading "id":null left out.
inline std::string answer_without_id(std::string envelope)
{
    constexpr std::string_view no_id = R"({"id":null,)";
    if (!envelope.starts_with(no_id))
        return "answer without the null id: " + envelope;
    return envelope.replace(0, no_id.size(), "{");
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

    // The answer as the test host writes it, without the id: {"ok":true,"value":…} or {"ok":false,"error":…}, or
    // "not handled" for a name no command has. The request goes through the one request entry point.
    std::string call(const std::string& name, const std::string& arguments = "{}")
    {
        auto answer = answer_without_id(commands::handle_request(m_context, request_text(name, arguments)).value());
        if (answer == refused_text(commands::unknown_command_text(name)))
            return "not handled";
        return answer;
    }

    // Runs a set-up script of plain SQL on the live connection.
    void exec(const std::string& script)
    {
        auto lock = m_state.lock();
        ASSERT_TRUE(lock);
        auto done = lock->connection().execute_batch(script);
        ASSERT_TRUE(done) << done.error().debug_text() << "\n" << script;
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

    // Writes a transaction straight through the repository, for a test's set-up, and answers its id.
    std::int64_t insert_transaction(const NewTransaction& transaction)
    {
        auto lock = m_state.lock();
        EXPECT_TRUE(lock);
        return transaction_repo::insert_transaction(lock->connection(), transaction).value();
    }

    // The first column of every row of a query, as text, in the query's order.
    std::vector<std::string> texts(const std::string& sql)
    {
        auto lock = m_state.lock();
        EXPECT_TRUE(lock);
        return db::query_all(lock->connection(), sql, [](db::Row& row) { return row.get<std::string>(0); }).value();
    }

    // Every audit row of one table, oldest first, one text per row: record id, action, old values, new values and
    // profile, separated by spaces, NULL where a column has no value.
    std::vector<std::string> audit_rows(const std::string& table)
    {
        auto lock = m_state.lock();
        EXPECT_TRUE(lock);
        return db::query_all(
            lock->connection(),
            "SELECT record_id || ' ' || action || ' ' || COALESCE(old_values, 'NULL') || ' ' || "
            "COALESCE(new_values, 'NULL') || ' ' || COALESCE(person_id, 'NULL') FROM audit_log WHERE table_name = ?1 "
            "ORDER BY id",
            [](db::Row& row) { return row.get<std::string>(0); }, table)
            .value();
    }

    RecordingApp app;
    DroppedPaths dropped;

private:
    TempDir m_dir;
    DbState m_state;
    commands::CommandContext m_context;
};

// A real database behind the dispatcher whose application handle names the database's own folder as the data
// folder, as the application's does: snapshots, documents and the vault's sources lie beside the database.
class DataFolderFixture : public DispatchFixture {
public:
    DataFolderFixture() { app.data_dir = data_dir(); }

    std::filesystem::path data_dir() const { return db_path().parent_path(); }
    std::filesystem::path backups() const { return data_dir() / "backups"; }
};

// A fixture's real dispatcher on a seeded database as its member `f`, with the SQL shortcuts of most command tests.
// A create command as the checks of its refusals call it: the arguments it takes (a full set with `changes`
// applied) and the table it writes.
struct CreateCommand {
    std::string name;
    std::string (*arguments)(const nlohmann::json& changes);
    std::string table;
};

// Arguments the table's own constraints refuse, with the database's message.
struct TableRefusal {
    nlohmann::json changes;
    std::string message;
};

class DispatchDb {
public:
    // Runs a set-up script of plain SQL.
    void sql(const std::string& script) { f.exec(script); }

    // The one integer a query answers.
    std::int64_t count(const std::string& query) { return f.query<std::int64_t>(query); }

    // Every blank name is refused and nothing is written. Then, with the session lost, only a name that passes the
    // check gets as far as the lock: a blank one is still refused by the check, which needs no data, and a valid
    // request meets the lost session. The session stays lost for what the test checks next.
    void expect_blank_names_refused_before_the_lock(
        const CreateCommand& create, const std::string& message, const std::vector<std::string>& names)
    {
        auto refusal = refused("validation", message);
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(f.call(create.name, create.arguments({ { "name", name } })), refusal);
        }
        expect_nothing_written(create);

        f.lose_session();
        EXPECT_EQ(f.call(create.name, create.arguments({ { "name", "   " } })), refusal);
        EXPECT_EQ(f.call(create.name, create.arguments(nlohmann::json::object())), session_lost());
    }

    // Each set of arguments is refused by the table's constraints with the database's message, and nothing is
    // written.
    void expect_refused_by_the_table(const CreateCommand& create, const std::vector<TableRefusal>& refusals)
    {
        for (const auto& refusal : refusals) {
            SCOPED_TRACE(refusal.changes.dump());
            EXPECT_EQ(f.call(create.name, create.arguments(refusal.changes)), refused("database", refusal.message));
        }
        expect_nothing_written(create);
    }

    // No row in the command's table and none in the audit log.
    void expect_nothing_written(const CreateCommand& create)
    {
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + create.table), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    }

    // Splits a transaction: one part of the amount filed under a category.
    void add_split(std::int64_t transaction, std::int64_t category, std::int64_t amount)
    {
        sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES ("
            + std::to_string(transaction) + ", " + std::to_string(category) + ", " + std::to_string(amount) + ")");
    }

    DispatchFixture f;
};

// A bank file staged for profile 1 through the dispatcher, and the rows of its batch.
class StagingDispatch : public DispatchDb {
public:
    std::string stage_answer(const std::string& content)
    {
        return f.call("parse_csv", nlohmann::json { { "personId", 1 }, { "csvContent", content } }.dump());
    }

    nlohmann::json stage(const std::string& content) { return answer_value(stage_answer(content)); }

    nlohmann::json rows(const std::string& batch)
    {
        return answer_value(f.call("get_staged_rows", nlohmann::json { { "batchId", batch } }.dump()));
    }
};
