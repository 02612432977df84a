/*
 * Fixes the exact JSON, display and debug texts an AppError gives, and how is_no_rows and
 * is_validation tell errors apart. The first test runs a table of errors through all three
 * conversions, so a changed wording fails under the label of its own row. The second shows that
 * the answers follow from how an error was made, not from what its message says.
 */
#include "core/app_error.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"

namespace {

struct ErrorCase {
    const char* label;
    AppError error;
    // Compared as text, so the order of the keys and the explicit null for an error without a code
    // count too. The message has no kind prefix here.
    const char* json;
    // A plain validation error starts with "Validation error: ", but a coded one of the same kind
    // shows its bare message.
    const char* display;
    // Quotes and line breaks are escaped in this text: the validation row expects a backslash
    // before each quote and a written-out \n, while its display text keeps the real characters.
    const char* debug;
};

TEST(AppError, JsonDisplayAndDebugTexts)
{
    const ErrorCase cases[] = {
        { "session lost", AppError::session_lost(),
            R"({"code":null,"kind":"session_lost","message":"The database session failed after an internal error. Please restart the app."})",
            "The database session failed after an internal error. Please restart the app.", "SessionLost" },
        { "validation with quote and line break", AppError::validation("Name \"x\"\nbad"),
            R"({"code":null,"kind":"validation","message":"Name \"x\"\nbad"})", "Validation error: Name \"x\"\nbad",
            R"(Validation("Name \"x\"\nbad"))" },
        { "coded", coded_validation_error("invalid_date", "Invalid date: 2025-02-30"),
            R"({"code":"invalid_date","kind":"validation","message":"Invalid date: 2025-02-30"})",
            "Invalid date: 2025-02-30",
            R"(Coded { kind: "validation", code: "invalid_date", message: "Invalid date: 2025-02-30" })" },
        { "not found", AppError::not_found("Transaction 4 not found"),
            R"({"code":null,"kind":"not_found","message":"Transaction 4 not found"})",
            "Not found: Transaction 4 not found", R"(NotFound("Transaction 4 not found"))" },
        { "conflict", AppError::conflict("Month is locked"),
            R"({"code":null,"kind":"conflict","message":"Month is locked"})", "Conflict: Month is locked",
            R"(Conflict("Month is locked"))" },
        { "before start year", AppError::before_start_year("2019 is before 2020"),
            R"({"code":null,"kind":"before_start_year","message":"2019 is before 2020"})",
            "Before start year: 2019 is before 2020", R"(BeforeStartYear("2019 is before 2020"))" },
        { "database", AppError::database(787, "FOREIGN KEY constraint failed"),
            R"({"code":null,"kind":"database","message":"FOREIGN KEY constraint failed"})",
            "Database error: FOREIGN KEY constraint failed",
            R"(Database(SqliteError { code: 787, message: "FOREIGN KEY constraint failed" }))" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(json_value_to_string(c.error.to_json()), c.json);
        EXPECT_EQ(c.error.display_text(), c.display);
        EXPECT_EQ(c.error.debug_text(), c.debug);
    }
}

}

namespace {

TEST(AppError, NoRowsAndValidationAreToldByHowTheErrorWasMade)
{
    EXPECT_TRUE(AppError::no_rows().is_no_rows());
    // The same text from elsewhere is not the "no rows" case.
    EXPECT_FALSE(AppError::database("Query returned no rows").is_no_rows());
    EXPECT_FALSE(AppError::validation("Query returned no rows").is_no_rows());

    EXPECT_TRUE(AppError::validation("Name cannot be empty").is_validation());
    // Carrying a code does not stop an error from being a validation error, because its kind
    // decides. The next line has a code as well, but its kind "conflict" gives false.
    EXPECT_TRUE(coded_validation_error("invalid_date", "Invalid date: 2025-02-30").is_validation());
    EXPECT_FALSE(AppError::coded("conflict", "stale", "Changed meanwhile").is_validation());
    EXPECT_FALSE(AppError::no_rows().is_validation());
}

}
