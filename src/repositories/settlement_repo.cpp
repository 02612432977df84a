#include "repositories/settlement_repo.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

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
        .flow_type_group = row.get<std::string>(13),
        .category_id = row.get<std::int64_t>(14),
        .payer_person_id = row.get<std::int64_t>(5),
        .payer_name = row.get<std::string>(6),
        .signed_amount = row.get<std::int64_t>(7),
        .split_ratio = row.get<double>(8),
        .joint_account_name = std::nullopt,
        .account_id = row.get<std::optional<std::int64_t>>(9),
        .import_batch_id = row.get<std::optional<std::string>>(10),
        .import_hash = row.get<std::optional<std::string>>(11),
    };
}

// The month's shared rows, each half read through the index of effective dates. A null split ratio is not
// defaulted: the row fails to read and the whole list fails with it, rather than settling a cost at a share
// nobody chose. Column 12 tells the parts of one transaction apart (0 for a row without parts).
constexpr std::string_view ROWS_SQL = R"(
SELECT t.id, t.date, t.description, t.counterparty, c.name, t.person_id, p.name,
       CASE WHEN t.is_refund=1 THEN -t.amount ELSE t.amount END, c.split_ratio,
       t.account_id, t.import_batch_id, t.import_hash, 0, c.flow_type_group, c.id
FROM transactions t
JOIN categories c ON c.id = t.category_id
JOIN persons p ON p.id = t.person_id
WHERE t.effective_date >= ?1 AND t.effective_date < ?2 AND c.scope = 'shared'
  AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
UNION ALL
SELECT t.id, t.date, t.description, t.counterparty, sc.name, t.person_id, p.name,
       CASE WHEN t.is_refund=1 THEN -s.amount ELSE s.amount END, sc.split_ratio,
       t.account_id, t.import_batch_id, t.import_hash, s.id, sc.flow_type_group, sc.id
FROM transactions t
JOIN transaction_splits s ON s.transaction_id = t.id
JOIN categories sc ON sc.id = s.category_id
JOIN persons p ON p.id = t.person_id
WHERE t.effective_date >= ?1 AND t.effective_date < ?2 AND sc.scope = 'shared')";

// What the settlement asks of the accounts, read once for the month rather than once a row: which profiles keep
// which account out of their budget, and the names of the joint accounts, those that two or more profiles have in
// their budget.
struct AccountUse {
    std::set<std::pair<std::int64_t, std::int64_t>> kept_out;
    std::map<std::int64_t, std::string> joint_names;
};

Result<AccountUse> read_account_use(db::Connection& connection)
{
    auto statement = TRY(db::Statement::prepare_kept(connection, R"(
SELECT pa.person_id, pa.account_id, pa.include_in_budget, a.name
FROM person_accounts pa JOIN accounts a ON a.id = pa.account_id)"));
    AccountUse use;
    std::map<std::int64_t, int> in_budget;
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        auto person_id = row.get<std::int64_t>(0);
        auto account_id = row.get<std::int64_t>(1);
        auto included = row.get<bool>(2);
        auto name = row.get<std::string>(3);
        if (row.error())
            return std::unexpected(*row.error());
        if (!included) {
            use.kept_out.emplace(person_id, account_id);
            continue;
        }
        if (++in_budget[account_id] == 2)
            use.joint_names.emplace(account_id, std::move(name));
    }
    return use;
}

}

Result<std::vector<SettlementRow>> list_rows(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto use = TRY(read_account_use(connection));
    // A range of effective dates, which their index serves, rather than a pattern, which no index does.
    auto period = core::month_prefix(year, month);
    auto statement = TRY(db::Statement::prepare_kept(connection, ROWS_SQL));
    TRY(statement.bind(period, transaction_repo::prefix_upper_bound(period)));
    std::vector<SettlementRow> rows;
    std::vector<std::int64_t> parts;
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        auto mapped = map_row(row);
        auto part = row.get<std::int64_t>(12);
        if (row.error())
            return std::unexpected(*row.error());
        // A row on an account that its payer keeps out of its budget does not count.
        if (mapped.account_id && use.kept_out.contains({ mapped.payer_person_id, *mapped.account_id }))
            continue;
        if (mapped.account_id)
            if (auto joint = use.joint_names.find(*mapped.account_id); joint != use.joint_names.end())
                mapped.joint_account_name = joint->second;
        rows.push_back(std::move(mapped));
        parts.push_back(part);
    }
    std::vector<std::size_t> order(rows.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        if (rows[a].date != rows[b].date)
            return rows[a].date > rows[b].date;
        if (rows[a].transaction_id != rows[b].transaction_id)
            return rows[a].transaction_id < rows[b].transaction_id;
        return parts[a] < parts[b];
    });
    std::vector<SettlementRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(rows[index]));
    return sorted;
}

Result<std::vector<SharedCategory>> list_shared_categories(db::Connection& connection)
{
    auto statement = TRY(db::Statement::prepare_kept(connection, R"(
SELECT person_id, name, flow_type_group, split_ratio, deleted_at IS NOT NULL
FROM categories
WHERE scope = 'shared'
ORDER BY person_id, deleted_at IS NOT NULL, sort_order, name)"));
    std::vector<SharedCategory> categories;
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        categories.push_back(SharedCategory {
            .person_id = row.get<std::int64_t>(0),
            .name = row.get<std::string>(1),
            .flow_type_group = row.get<std::string>(2),
            .split_ratio = row.get<double>(3),
            .is_archived = row.get<bool>(4),
        });
        if (row.error())
            return std::unexpected(*row.error());
    }
    return categories;
}

}
