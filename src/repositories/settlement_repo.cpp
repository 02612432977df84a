#include "repositories/settlement_repo.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/dates.hpp"
#include "repositories/transaction_repo.hpp"

namespace settlement_repo {

const std::string& former_holder_copy_sql()
{
    // The hash names one bank line: its index finds the few copies, where the index of accounts by profile would
    // walk every row the profile has on the account, once for every row settled.
    static const std::string sql = R"(
SELECT EXISTS (SELECT 1 FROM transactions copy INDEXED BY idx_transactions_import_hash WHERE copy.import_hash = ?1
                 AND copy.account_id = ?2 AND copy.import_batch_id = ?3 AND copy.person_id = ?4))";
    return sql;
}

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
        .signed_amount = row.get<std::int64_t>(7),
        .split_ratio = row.get<double>(8),
        .joint_account_name = std::nullopt,
        .account_id = row.get<std::optional<std::int64_t>>(9),
        .import_batch_id = std::nullopt,
        .import_hash = std::nullopt,
    };
}

// The month's shared rows, each half read through the index of effective dates. A null split ratio is not
// defaulted: the row fails to read and the whole list fails with it, rather than settling a cost at a share
// nobody chose. Column 12 tells the parts of one transaction apart (0 for a row without parts). The payer's name is
// the service's to add, from the profiles it reads anyway: its column stays, empty, so that every other column
// keeps the place by which a value that cannot be read is named.
constexpr std::string_view ROWS_SQL = R"(
SELECT t.id, t.date, t.description, t.counterparty, c.name, t.person_id, NULL,
       CASE WHEN t.is_refund=1 THEN -t.amount ELSE t.amount END, c.split_ratio,
       t.account_id, t.import_batch_id, t.import_hash, 0, c.flow_type_group, c.id
FROM transactions t
JOIN categories c ON c.id = t.category_id
WHERE t.effective_date >= ?1 AND t.effective_date < ?2 AND c.scope = 'shared'
  AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
UNION ALL
SELECT t.id, t.date, t.description, t.counterparty, sc.name, t.person_id, NULL,
       CASE WHEN t.is_refund=1 THEN -s.amount ELSE s.amount END, sc.split_ratio,
       t.account_id, t.import_batch_id, t.import_hash, s.id, sc.flow_type_group, sc.id
FROM transactions t
JOIN transaction_splits s ON s.transaction_id = t.id
JOIN categories sc ON sc.id = s.category_id
WHERE t.effective_date >= ?1 AND t.effective_date < ?2 AND sc.scope = 'shared')";

// What the settlement asks of the accounts, read once for the month rather than once a row: which accounts count
// for which profile (the rule of every profile's figures), the names of the joint accounts, those that two or more
// profiles count, and the profiles that hold rows on an account they no longer have at all (no link, not their own).
struct AccountUse {
    std::set<std::pair<std::int64_t, std::int64_t>> counted;
    std::map<std::int64_t, std::string> names;
    std::set<std::int64_t> joint;
    std::map<std::int64_t, std::vector<std::int64_t>> former_holders;
};

Result<AccountUse> read_account_use(db::Connection& connection)
{
    AccountUse use;
    auto pair_of_ids = [](db::Row& row) { return std::pair { row.get<std::int64_t>(0), row.get<std::int64_t>(1) }; };

    static const std::string counted_sql = std::string(transaction_repo::counted_accounts_sql());
    auto counted = TRY(db::Statement::prepare_kept(connection, counted_sql));
    std::map<std::int64_t, int> counting;
    TRY(db::query_each(counted, pair_of_ids, [&](const std::pair<std::int64_t, std::int64_t>& link) -> Result<void> {
        if (use.counted.insert(link).second && ++counting[link.second] == 2)
            use.joint.insert(link.second);
        return {};
    }));

    auto names = TRY(db::Statement::prepare_kept(connection, "SELECT id, name FROM accounts"));
    for (auto& [id, name] : TRY(db::query_all(names, [](db::Row& row) {
             return std::pair { row.get<std::int64_t>(0), row.get<std::string>(1) };
         })))
        use.names.emplace(id, std::move(name));

    // One look-up per account and profile through the index of accounts.
    auto former = TRY(db::Statement::prepare_kept(connection, R"(
SELECT a.id, p.id FROM accounts a CROSS JOIN persons p
WHERE a.person_id <> p.id
  AND NOT EXISTS (SELECT 1 FROM person_accounts l WHERE l.person_id = p.id AND l.account_id = a.id)
  AND EXISTS (SELECT 1 FROM transactions t WHERE t.account_id = a.id AND t.person_id = p.id))"));
    TRY(db::query_each(former, pair_of_ids, [&](const std::pair<std::int64_t, std::int64_t>& holder) -> Result<void> {
        use.former_holders[holder.first].push_back(holder.second);
        return {};
    }));
    return use;
}

// Whether a bank line booked for the row's payer was also given to one of the profiles that no longer have its
// account: the copy that profile still holds, with the same account, batch and hash, shows that the line was paid
// from the common pot when it was booked.
Result<bool> was_given_to_former_holder(
    db::Connection& connection, const SettlementRow& row, const std::vector<std::int64_t>& holders)
{
    if (!row.import_batch_id || !row.import_hash)
        return false;
    auto statement = TRY(db::Statement::prepare_kept(connection, former_holder_copy_sql()));
    for (std::int64_t holder : holders) {
        if (holder == row.payer_person_id)
            continue;
        TRY(statement.bind(*row.import_hash, *row.account_id, *row.import_batch_id, holder));
        bool given = TRY(statement.step());
        if (given) {
            db::Row answer = statement.row();
            given = answer.get<bool>(0);
            if (answer.error())
                return std::unexpected(*answer.error());
        }
        statement.reset();
        if (given)
            return true;
    }
    return false;
}

}

Result<std::vector<SettlementRow>> list_rows(db::Connection& connection, std::int32_t year, std::int32_t month)
{
    auto use = TRY(read_account_use(connection));
    // A range of effective dates, which their index serves, rather than a pattern, which no index does.
    auto period = dates::month_prefix(year, month);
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
        if (mapped.account_id) {
            auto account_id = *mapped.account_id;
            // A row on an account that its payer does not count does not count here either.
            if (!use.counted.contains({ mapped.payer_person_id, account_id }))
                continue;
            bool joint = use.joint.contains(account_id);
            auto holders = use.former_holders.find(account_id);
            // What names the bank line is read only where copies of it matter: on a joint account, or one that a
            // profile no longer has.
            if (joint || holders != use.former_holders.end()) {
                mapped.import_batch_id = row.get<std::optional<std::string>>(10);
                mapped.import_hash = row.get<std::optional<std::string>>(11);
                if (row.error())
                    return std::unexpected(*row.error());
            }
            bool from_pot = joint;
            if (!from_pot && holders != use.former_holders.end())
                from_pot = TRY(was_given_to_former_holder(connection, mapped, holders->second));
            if (from_pot)
                if (auto name = use.names.find(account_id); name != use.names.end())
                    mapped.joint_account_name = name->second;
        }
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
    return db::query_all(statement, [](db::Row& row) {
        return SharedCategory {
            .person_id = row.get<std::int64_t>(0),
            .name = row.get<std::string>(1),
            .flow_type_group = row.get<std::string>(2),
            .split_ratio = row.get<double>(3),
            .is_archived = row.get<bool>(4),
        };
    });
}

}
