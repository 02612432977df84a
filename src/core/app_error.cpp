/*
 * Builds the errors that carry more than a kind and a message, and derives from an error the forms
 * that leave the backend: kind name, message, display text, debug text and JSON object. Each form
 * is chosen by a switch over the kind without a default, so a new kind needs a case in every one
 * of them. The JSON object is put together from kind_name and message, so the page sees the same
 * values as callers in C++.
 */
#include "core/app_error.hpp"

#include <nlohmann/json.hpp>

#include "core/format.hpp"

namespace {

constexpr std::string_view SESSION_LOST_TEXT
    = "The database session failed after an internal error. Please restart the app.";

std::string_view variant_name(AppError::Kind kind)
{
    switch (kind) {
    case AppError::Kind::Database:
        return "Database";
    case AppError::Kind::Validation:
        return "Validation";
    case AppError::Kind::NotFound:
        return "NotFound";
    case AppError::Kind::Conflict:
        return "Conflict";
    case AppError::Kind::BeforeStartYear:
        return "BeforeStartYear";
    case AppError::Kind::SessionLost:
        return "SessionLost";
    case AppError::Kind::Coded:
        return "Coded";
    }
    return "Unknown";
}

}

AppError AppError::database(int sqlite_code, std::string message)
{
    AppError error { Kind::Database, std::move(message) };
    error.m_sqlite_code = sqlite_code;
    return error;
}

// Keeps the two pointers without copying the texts, so both must outlive the error, as string
// literals do. Neither may be null, because kind_name and code make string views of them.
AppError AppError::coded(const char* kind, const char* code, std::string message)
{
    AppError error { Kind::Coded, std::move(message) };
    error.m_coded_kind = kind;
    error.m_code = code;
    return error;
}

// The kind text equals the one a plain validation error reports, so is_validation holds for both
// and only the code tells them apart.
AppError coded_validation_error(const char* code, std::string message)
{
    return AppError::coded("validation", code, std::move(message));
}

std::string_view AppError::kind_name() const
{
    switch (m_kind) {
    case Kind::Database:
        return "database";
    case Kind::Validation:
        return "validation";
    case Kind::NotFound:
        return "not_found";
    case Kind::Conflict:
        return "conflict";
    case Kind::BeforeStartYear:
        return "before_start_year";
    case Kind::SessionLost:
        return "session_lost";
    case Kind::Coded:
        return m_coded_kind;
    }
    return "database";
}

// The view points into this error for every kind but SessionLost, so it must not be kept longer
// than the error itself.
std::string_view AppError::message() const
{
    if (m_kind == Kind::SessionLost)
        return SESSION_LOST_TEXT;
    return m_message;
}

bool AppError::is_validation() const
{
    return m_kind == Kind::Validation || (m_kind == Kind::Coded && kind_name() == "validation");
}

// Kind and code are compared as text, not as pointers, since equal literals may have different
// addresses. The no-rows mark takes no part: no_rows() equals a database error made with code 0
// and the same text.
bool AppError::operator==(const AppError& other) const
{
    return m_kind == other.m_kind && kind_name() == other.kind_name() && code() == other.code()
        && message() == other.message() && m_sqlite_code == other.m_sqlite_code;
}

std::string AppError::display_text() const
{
    switch (m_kind) {
    case Kind::Database:
        return "Database error: " + m_message;
    case Kind::Validation:
        return "Validation error: " + m_message;
    case Kind::NotFound:
        return "Not found: " + m_message;
    case Kind::Conflict:
        return "Conflict: " + m_message;
    case Kind::BeforeStartYear:
        return "Before start year: " + m_message;
    case Kind::SessionLost:
        return std::string(SESSION_LOST_TEXT);
    // A coded message is shown without a prefix, unlike the plain kinds, where not_found("Row 7")
    // reads "Not found: Row 7".
    case Kind::Coded:
        return m_message;
    }
    return m_message;
}

std::string AppError::debug_text() const
{
    std::string out(variant_name(m_kind));
    switch (m_kind) {
    case Kind::Database:
        out += "(SqliteError { code: " + std::to_string(m_sqlite_code) + ", message: " + text::debug_quoted(m_message)
            + " })";
        return out;
    case Kind::SessionLost:
        return out;
    case Kind::Coded:
        out += " { kind: " + text::debug_quoted(m_coded_kind) + ", code: " + text::debug_quoted(m_code)
            + ", message: " + text::debug_quoted(m_message) + " }";
        return out;
    case Kind::Validation:
    case Kind::NotFound:
    case Kind::Conflict:
    case Kind::BeforeStartYear:
        out += "(" + text::debug_quoted(m_message) + ")";
        return out;
    }
    return out;
}

nlohmann::json AppError::to_json() const
{
    nlohmann::json object = nlohmann::json::object();
    // The key is present for every kind, with null where there is no code, so a reader need not
    // test for it.
    object["code"] = m_kind == Kind::Coded ? nlohmann::json(m_code) : nlohmann::json(nullptr);
    object["kind"] = kind_name();
    object["message"] = message();
    return object;
}
