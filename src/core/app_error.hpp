#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The one error type of every layer, from the files and the database up to the commands. Named constructors only;
// the JSON error object and the two texts (display and debug) are derived from it.
class AppError {
public:
    enum class Kind { Database, Validation, NotFound, Conflict, BeforeStartYear, SessionLost, Coded };

    // A failure of the SQLite library: its result code (extended where known) and its error text.
    [[nodiscard]] static AppError database(int sqlite_code, std::string message);
    // A database failure that is ours rather than the library's (the "no rows" case, a refused audit action).
    [[nodiscard]] static AppError database(std::string message) { return database(0, std::move(message)); }
    [[nodiscard]] static AppError no_rows()
    {
        AppError error = database("Query returned no rows");
        error.m_no_rows = true;
        return error;
    }
    [[nodiscard]] static AppError validation(std::string message) { return { Kind::Validation, std::move(message) }; }
    [[nodiscard]] static AppError not_found(std::string message) { return { Kind::NotFound, std::move(message) }; }
    [[nodiscard]] static AppError conflict(std::string message) { return { Kind::Conflict, std::move(message) }; }
    [[nodiscard]] static AppError before_start_year(std::string message)
    {
        return { Kind::BeforeStartYear, std::move(message) };
    }
    [[nodiscard]] static AppError session_lost() { return { Kind::SessionLost, {} }; }
    // `kind` and `code` are static texts: the page knows them by name.
    [[nodiscard]] static AppError coded(const char* kind, const char* code, std::string message);

    Kind kind() const { return m_kind; }
    // The JSON kind ("database", "validation", ...; a coded error's own kind).
    std::string_view kind_name() const;
    // The machine-readable code of a coded error, empty otherwise.
    std::string_view code() const { return m_code; }
    // The message without any prefix (for Database the library's text, for SessionLost the fixed text).
    std::string_view message() const;
    int sqlite_code() const { return m_sqlite_code; }
    // Whether the error is the "no rows" case, told by how it was made rather than by its text.
    bool is_no_rows() const { return m_no_rows; }
    // Whether the error is a validation error, plain or coded (a coded error of kind "validation").
    bool is_validation() const;

    std::string display_text() const;
    std::string debug_text() const;
    // {"code":…,"kind":…,"message":…}, built as a JSON value so every message is escaped by the writer.
    nlohmann::json to_json() const;

    bool operator==(const AppError& other) const;

private:
    AppError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_message;
    const char* m_coded_kind { "" };
    const char* m_code { "" };
    int m_sqlite_code { 0 };
    bool m_no_rows { false };
};

// A validation error that the page recognises by its code.
[[nodiscard]] AppError coded_validation_error(const char* code, std::string message);

template <class T> using Result = std::expected<T, AppError>;

// The value a read found, or `missing` when it found nothing; an error of the read itself passes through.
template <class T> Result<T> found_or(Result<std::optional<T>> read, AppError missing)
{
    if (!read)
        return std::unexpected(std::move(read).error());
    if (!*read)
        return std::unexpected(std::move(missing));
    return std::move(**read);
}

// Returns the error of a Result early; otherwise yields its value (nothing for Result<void>).
#define TNV_CONCAT_INNER(a, b) a##b
#define TNV_CONCAT(a, b) TNV_CONCAT_INNER(a, b)
#define TRY(expr) TRY_IMPL(TNV_CONCAT(tnv_try_, __COUNTER__), expr)
#define TRY_IMPL(tmp, expr)                                                                                            \
    ({                                                                                                                 \
        auto&& tmp = (expr);                                                                                           \
        if (!tmp) [[unlikely]]                                                                                         \
            return std::unexpected(std::move(tmp).error());                                                            \
        std::move(tmp).value();                                                                                        \
    })
