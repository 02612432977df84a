#include "repositories/settlement_repo.hpp"

#include "core/dates.hpp"
#include "repositories/transaction_repo.hpp"

namespace settlement_repo {

namespace {

SettlementRow map_row(db::Row& row)
{
    return SettlementRow {
        .transaction_id = row.get<std::int64_t>(0),
        .date = row.get<std::string>(1),
        .description = row.get<std::optional<std::string>>(2),
        .counterparty = row.get<std::optional<std::string>>(3),
        .category_name = row.get<std::string>(4),
        .flow_type_group = row.get<std::string>(14),
        .payer_person_id = row.get<std::int64_t>(5),
        .payer_name = row.get<std::string>(6),
        .signed_amount = row.get<std::int64_t>(7),
        .split_ratio = row.get<double>(8),
        .joint_account_name = row.get<std::optional<std::string>>(9),
        .account_id = row.get<std::optional<std::int64_t>>(10),
        .import_batch_id = row.get<std::optional<std::string>>(11),
        .import_hash = row.get<std::optional<std::string>>(12),
    };
}

// The month's transactions with what the settlement asks of their account: whether the payer keeps it out of its
// budget, and its name when it is joint, that is when two or more profiles have it in their budget. A null split
// ratio is not defaulted: the row fails to read and the whole list fails with it, rather than settling a cost at
// a share nobody chose.
constexpr std::string_view ROWS_SQL = R"(
WITH month AS (
    SELECT t.id, t.date, t.description, t.counterparty, t.category_id, t.person_id, t.amount, t.is_refund,
           t.account_id, t.import_batch_id, t.import_hash,
           CASE WHEN (SELECT count(*) FROM person_accounts pj
                      WHERE pj.account_id = t.account_id AND pj.include_in_budget = 1) >= 2
                THEN (SELECT a.name FROM accounts a WHERE a.id = t.account_id) END AS joint_account_name
    FROM transactions t
    WHERE t.effective_date >= ?1 AND t.effective_date < ?2
      AND NOT EXISTS (SELECT 1 FROM person_accounts po
                      WHERE po.person_id = t.person_id AND po.account_id = t.account_id AND po.include_in_budget = 0)
)
SELECT m.id, m.date, m.description, m.counterparty, c.name, m.person_id, p.name,
       CASE WHEN m.is_refund=1 THEN -m.amount ELSE m.amount END, c.split_ratio,
       m.joint_account_name, m.account_id, m.import_batch_id, m.import_hash, 0 AS part, c.flow_type_group
FROM month m
JOIN categories c ON c.id = m.category_id
JOIN persons p ON p.id = m.person_id
WHERE c.scope = 'shared'
  AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = m.id)
UNION ALL
SELECT m.id, m.date, m.description, m.counterparty, sc.name, m.person_id, p.name,
       CASE WHEN m.is_refund=1 THEN -s.amount ELSE s.amount END, sc.split_ratio,
       m.joint_account_name, m.account_id, m.import_batch_id, m.import_hash, s.id AS part, sc.flow_type_group
FROM transaction_splits s
JOIN month m ON m.id = s.transaction_id
JOIN categories sc ON sc.id = s.category_id
JOIN persons p ON p.id = m.person_id
WHERE sc.scope = 'shared'
ORDER BY 2 DESC, 1, 14)";

}

Result<std::vector<SettlementRow>> list_rows(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    // A range of effective dates, which their index serves, rather than a pattern, which no index does.
    auto period = core::month_prefix(year, month);
    return db::query_all(connection, ROWS_SQL, map_row, period, transaction_repo::prefix_upper_bound(period));
}

Result<std::vector<SharedCategory>> list_shared_categories(db::Connection& connection)
{
    return db::query_all(connection, R"(
SELECT person_id, name, flow_type_group, split_ratio, deleted_at IS NOT NULL
FROM categories
WHERE scope = 'shared'
ORDER BY person_id, deleted_at IS NOT NULL, sort_order, name)",
        [](db::Row& row) {
            return SharedCategory {
                .person_id = row.get<std::int64_t>(0),
                .name = row.get<std::string>(1),
                .flow_type_group = row.get<std::string>(2),
                .split_ratio = row.get<double>(3),
                .is_archived = row.get<std::int64_t>(4) != 0,
            };
        });
}

}
