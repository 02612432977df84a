#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "repositories/category_repo.hpp"

// A change of a category, found by its id: the entry as sent. Every field of the entry is written as sent, a
// missing sort order or colour clearing the stored one, as the page has always sent all of them; a field the page
// may leave out is kept-if-absent (`record::kept_if_absent`), so that a caller that does not send it keeps it.
struct CategoryChange : CategoryEntry {
    std::int64_t id;
    record::Unsent unsent;
};

template <> struct record::Description<CategoryChange> {
    using R = CategoryChange;
    static constexpr std::string_view name = "CategoryChange";
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<CategoryEntry>::fields);
    static constexpr auto unsent = &R::unsent;
};

// What create-or-get answers: the category, and whether it was made just now (only then has anything changed).
struct CreateOrGetOutcome {
    Category category;
    bool created;
};

// The rules of categories. Every write runs in one database transaction with its audit row; the caller, which
// holds the connection's lock, tells the page about the change afterwards.
namespace category_service {

// The five flow types.
inline constexpr std::array<std::string_view, 5> FLOW_TYPES
    = { "inflow", "outflow", "debt_payment", "savings_transfer", "internal_transfer" };

// True for exactly the five flow types, compared as sent (no trimming, no case folding).
bool is_valid_flow_type(std::string_view flow_type);

// The palette colour for the profile's next category, chosen by how many rows the profile has (archived ones
// included).
[[nodiscard]] Result<std::string> default_color(db::Connection& connection, std::int64_t person_id);

[[nodiscard]] Result<Category> create_category(db::Connection& connection, NewCategory category);

// The write body of create_category, run inside the caller's transaction with the name already trimmed.
[[nodiscard]] Result<Category> create_category(db::WriteScope& write, NewCategory category);

// Sets the fields as sent (see `CategoryChange`). Any category id is taken, whatever its profile; an archived one
// cannot be changed.
[[nodiscard]] Result<Category> update_category(db::Connection& connection, CategoryChange change);

// Deletes the category outright when no transaction and no budget uses it, and archives it otherwise.
[[nodiscard]] Result<void> delete_category(db::Connection& connection, std::int64_t id);

// Moves everything filed under the source to the target (transactions, budgets added together month by month,
// and every other row that points at a category), then removes the source, in one transaction with its audit
// row. Both must belong to the same profile.
[[nodiscard]] Result<void> merge_categories(db::Connection& connection, std::int64_t source_id, std::int64_t target_id);

// Copies the source profile's live categories to the target profile as stored, in one transaction; answers how
// many were copied. A copy is no change of an existing record and writes no audit row.
[[nodiscard]] Result<std::uint32_t> copy_categories(
    db::Connection& connection, std::int64_t source_person_id, std::int64_t target_person_id);

// The profile's live category of that flow group whose name has the same matching key, when its scope and split
// ratio agree; a new one when there is none.
[[nodiscard]] Result<CreateOrGetOutcome> create_or_get_category(
    db::Connection& connection, const NewCategory& category);

// The first category of the list in that flow group whose name has the given matching key.
std::optional<Category> find_by_name_in_group(
    const std::vector<Category>& categories, std::string_view flow_type_group, std::string_view match_key);

// Money may only be filed under a live category of the profile; with a flow type, also only under one of that
// flow group. Every write that puts money under a category calls this first.
[[nodiscard]] Result<void> validate_category_for_flow(db::Connection& connection, std::int64_t person_id,
    std::int64_t category_id, std::optional<std::string_view> flow_type);

}
