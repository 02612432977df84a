/*
 * Checks the settings both through the commands `get_settings` and `update_setting` and through
 * `settings_repo` directly. The two ways of writing differ: the command leaves an audit row for
 * each update, the repository's `set` leaves none. Results are read back from the answers and from
 * the tables.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repositories/settings_repo.hpp"
#include "support/dispatch.hpp"

namespace {

// The check on `ok` does not stop the test: for an error answer without a value, the lookups below
// give a JSON null, and the caller's comparison fails as well.
nlohmann::json values_of(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(answer);
    EXPECT_TRUE(parsed["ok"].get<bool>()) << answer;
    return parsed["value"]["values"];
}

TEST(SettingsCommands, AFreshDatabaseAnswersTheSevenSeededSettings)
{
    DispatchFixture fixture;
    auto values = values_of(fixture.call("get_settings"));
    EXPECT_EQ(values,
        nlohmann::json({ { "late_income_shift", "active" }, { "late_income_day", "27" },
            { "savings_rate_mode", "allocated" }, { "number_format", "nl-NL" }, { "date_format", "DD-MM-YYYY" },
            { "language", "nl" }, { "last_active_person_id", "1" } }));
    EXPECT_EQ(fixture.app.events.size(), 0u);
}

TEST(SettingsCommands, UpdateCreatesOrReplacesOneRowWithOneAuditRow)
{
    DispatchFixture fixture;
    EXPECT_EQ(fixture.call("update_setting", R"({"key":"theme","value":"dark"})"), R"({"ok":true,"value":null})");
    EXPECT_EQ(fixture.call("update_setting", R"({"key":"theme","value":""})"), R"({"ok":true,"value":null})");
    EXPECT_EQ(fixture.call("update_setting", R"({"key":"  Odd key ","value":"x\"y"})"), R"({"ok":true,"value":null})");

    auto values = values_of(fixture.call("get_settings"));
    // Seven seeded settings plus `theme` and the odd key make nine; the second write to `theme`
    // replaced its value, and the empty string did not remove it.
    EXPECT_EQ(values.size(), 9u);
    EXPECT_EQ(values["theme"], "");
    EXPECT_EQ(values["  Odd key "], "x\"y");
    EXPECT_EQ(fixture.query<std::int64_t>("SELECT count(*) FROM settings WHERE key = 'theme'"), 1);
    // Three updates, three rows: creating a key is logged as `update` too, with no old values even
    // when one was replaced.
    EXPECT_EQ(
        fixture.query<std::int64_t>(
            "SELECT count(*) FROM audit_log WHERE table_name = 'settings' AND record_id = 0 AND action = 'update' "
            "AND old_values IS NULL AND person_id IS NULL"),
        3);
    EXPECT_EQ(fixture.query<std::string>("SELECT new_values FROM audit_log ORDER BY id LIMIT 1"),
        R"({"key":"theme","value":"dark"})");
    EXPECT_EQ(fixture.app.events.size(), 0u);
}

TEST(SettingsCommands, TheRepositoryUpsertWritesNoAuditRowAndAnEmptyTableAnswersNoValues)
{
    DispatchFixture fixture;
    {
        auto lock = fixture.state().lock();
        ASSERT_TRUE(lock);
        ASSERT_TRUE(settings_repo::set(lock->connection(), "backup_last_at", "2026-12-15 10:00:00"));
        ASSERT_TRUE(settings_repo::set(lock->connection(), "backup_last_at", "2026-12-16 10:00:00"));
        auto value = settings_repo::get(lock->connection(), "backup_last_at");
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, std::optional<std::string>("2026-12-16 10:00:00"));
        // The outer result tells whether the read worked, the inner optional whether the key
        // exists, so an absent key is no error.
        EXPECT_EQ(settings_repo::get(lock->connection(), "absent").value(), std::nullopt);
    }
    EXPECT_EQ(fixture.query<std::int64_t>("SELECT count(*) FROM audit_log"), 0);

    {
        auto lock = fixture.state().lock();
        ASSERT_TRUE(db::execute(lock->connection(), "DELETE FROM settings"));
    }
    EXPECT_EQ(fixture.call("get_settings"), R"({"ok":true,"value":{"values":{}}})");
}

}
