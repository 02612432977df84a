#include "db/database.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/format.hpp"
#include "core/palette.hpp"
#include "db/transaction.hpp"

namespace db {

namespace {

struct SeedCategory {
    std::int64_t sort_order;
    std::string_view name;
    std::string_view flow_type_group;
};

constexpr std::array<SeedCategory, 6> SEED_CATEGORIES = { {
    { 1, "Salaris", "inflow" },
    { 2, "Boodschappen", "outflow" },
    { 3, "Huur", "outflow" },
    { 4, "Abonnementen", "outflow" },
    { 5, "Vervoer", "outflow" },
    { 6, "Sparen", "savings_transfer" },
} };

struct SeedSetting {
    std::string_view key;
    std::string_view value;
};

// `last_active_person_id` is not here: migration 4 already wrote it.
constexpr std::array<SeedSetting, 6> SEED_SETTINGS = { {
    { "late_income_shift", "active" },
    { "late_income_day", "27" },
    { "savings_rate_mode", "allocated" },
    { "number_format", "nl-NL" },
    { "date_format", "DD-MM-YYYY" },
    { "language", "nl" },
} };

std::string_view palette_colour(std::int64_t sort_order)
{
    return palette::CATEGORY_PALETTE[static_cast<std::size_t>((sort_order - 1) % 18)];
}

// The rows of the seed. The categories name profile 1 outright: on an empty `persons` table the profile just
// inserted receives that id.
Result<void> insert_seed_rows(Connection& connection)
{
    TRY(execute(connection, "INSERT INTO persons (name, is_primary) VALUES ('Me', 1)"));
    for (const SeedCategory& category : SEED_CATEGORIES)
        TRY(execute(connection,
            "INSERT INTO categories (person_id, name, flow_type_group, sort_order, color) VALUES (1, ?1, ?2, ?3, "
            "?4)",
            category.name, category.flow_type_group, category.sort_order, palette_colour(category.sort_order)));
    // A plain insert rather than an upsert: a setting that is already there means this is not a fresh database,
    // and the seed should fail instead of overwriting the user's choice.
    for (const SeedSetting& setting : SEED_SETTINGS)
        TRY(execute(connection, "INSERT INTO settings (key, value) VALUES (?1, ?2)", setting.key, setting.value));
    return {};
}

}

std::expected<void, std::string> seed_defaults(Connection& connection)
{
    // The write lock comes first, then the count: another start of the program seeding at the same moment is
    // waited for, and its profile then counts.
    auto transaction = WriteTransaction::begin(connection);
    if (!transaction)
        return std::unexpected(text::format("Failed to begin seed transaction: {}", transaction.error().message()));

    auto persons = query_value<std::int64_t>(connection, "SELECT count(*) FROM persons");
    if (!persons)
        return std::unexpected(text::format("Failed to count persons: {}", persons.error().message()));
    // Any profile at all means the database has been set up before; it is left exactly as it is.
    if (*persons > 0)
        return {};

    if (auto inserted = insert_seed_rows(connection); !inserted)
        return std::unexpected(text::format("Failed to seed defaults: {}", inserted.error().message()));

    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(text::format("Failed to commit seed: {}", committed.error().message()));
    return {};
}

}
