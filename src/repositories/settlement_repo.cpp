#include "repositories/settlement_repo.hpp"

namespace settlement_repo {

namespace {

SettlementShareRow map_share_row(db::Row& row)
{
    return SettlementShareRow {
        .payer_person_id = row.get<std::int64_t>(0),
        .signed_amount = row.get<std::int64_t>(1),
        .split_ratio = row.get<double>(2),
    };
}

SettlementItemRow map_item_row(db::Row& row)
{
    return SettlementItemRow {
        .transaction_id = row.get<std::int64_t>(0),
        .date = row.get<std::string>(1),
        .description = row.get<std::optional<std::string>>(2),
        .category_name = row.get<std::string>(3),
        .payer_person_id = row.get<std::int64_t>(4),
        .payer_name = row.get<std::string>(5),
        .signed_amount = row.get<std::int64_t>(6),
        .split_ratio = row.get<double>(7),
    };
}

// A null split ratio is not defaulted: the row fails to read and the whole list fails with it, rather than
// settling a cost at a share nobody chose.
constexpr std::string_view SHARE_ROWS_SQL = R"(
SELECT t.person_id, CASE WHEN t.is_refund=1 THEN -t.amount ELSE t.amount END, c.split_ratio
FROM transactions t
JOIN categories c ON c.id = t.category_id
JOIN persons p ON p.id = t.person_id
WHERE c.scope = 'shared' AND t.effective_date LIKE ?1 || '%'
  AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
UNION ALL
SELECT t.person_id, CASE WHEN t.is_refund=1 THEN -s.amount ELSE s.amount END, sc.split_ratio
FROM transaction_splits s
JOIN transactions t ON t.id = s.transaction_id
JOIN categories sc ON sc.id = s.category_id
JOIN persons p ON p.id = t.person_id
WHERE sc.scope = 'shared' AND t.effective_date LIKE ?1 || '%'
ORDER BY 1)";

constexpr std::string_view ITEM_ROWS_SQL = R"(
SELECT t.id, t.date, t.description, c.name, t.person_id, p.name,
       CASE WHEN t.is_refund=1 THEN -t.amount ELSE t.amount END, c.split_ratio
FROM transactions t
JOIN categories c ON c.id = t.category_id
JOIN persons p ON p.id = t.person_id
WHERE c.scope = 'shared' AND t.effective_date LIKE ?1 || '%'
  AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
UNION ALL
SELECT t.id, t.date, t.description, sc.name, t.person_id, p.name,
       CASE WHEN t.is_refund=1 THEN -s.amount ELSE s.amount END, sc.split_ratio
FROM transaction_splits s
JOIN transactions t ON t.id = s.transaction_id
JOIN categories sc ON sc.id = s.category_id
JOIN persons p ON p.id = t.person_id
WHERE sc.scope = 'shared' AND t.effective_date LIKE ?1 || '%'
ORDER BY 2 DESC)";

}

Result<std::vector<SettlementShareRow>> list_share_rows(db::Connection& connection, std::string_view period)
{
    return db::query_all(connection, SHARE_ROWS_SQL, map_share_row, period);
}

Result<std::vector<SettlementItemRow>> list_item_rows(db::Connection& connection, std::string_view period)
{
    return db::query_all(connection, ITEM_ROWS_SQL, map_item_row, period);
}

}
