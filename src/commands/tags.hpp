#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"
#include "services/tag_service.hpp"

namespace commands {

[[nodiscard]] Result<std::vector<Tag>> list_tags(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<Tag> create_tag(
    DbState& db, AppHandle& app, std::string name, std::optional<std::string> color, std::int64_t person_id);
[[nodiscard]] Result<Tag> update_tag(
    DbState& db, AppHandle& app, std::int64_t id, std::string name, std::optional<std::string> color);
[[nodiscard]] Result<void> delete_tag(DbState& db, AppHandle& app, std::int64_t id);
// The reads below check nothing: an unknown profile, transaction or tag answers an empty list.
[[nodiscard]] Result<std::vector<Tag>> get_transaction_tags(DbState& db, std::int64_t transaction_id);
[[nodiscard]] Result<void> set_transaction_tags(
    DbState& db, AppHandle& app, std::int64_t transaction_id, std::vector<std::int64_t> tag_ids);
[[nodiscard]] Result<std::vector<Transaction>> get_tag_transactions(
    DbState& db, std::int64_t tag_id, std::int64_t person_id);
// None (null) when no tag has the id.
[[nodiscard]] Result<std::optional<TagSummary>> get_tag_summary(
    DbState& db, std::int64_t tag_id, std::int64_t person_id);
[[nodiscard]] Result<std::vector<TagSummary>> list_tag_summaries(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<TagsById> batch_transaction_tags(DbState& db, std::vector<std::int64_t> transaction_ids);

}
