#include "repositories/account_repo.hpp"

#include "core/json_writer.hpp"

namespace account_repo {

namespace {

BalanceSnapshot map_snapshot_row(db::Row& row)
{
    return BalanceSnapshot {
        .id = row.get<std::int64_t>(0),
        .account_id = row.get<std::int64_t>(1),
        .date = row.get<std::string>(2),
        .balance = row.get<std::int64_t>(3),
    };
}

}

Account map_account_row(db::Row& row)
{
    return Account {
        .id = row.get<std::int64_t>(0),
        .person_id = row.get<std::int64_t>(1),
        .name = row.get<std::string>(2),
        .bank_name = row.get<std::string>(3),
        .account_type = row.get<std::string>(4),
        .is_active = row.get<bool>(5),
        .deleted_at = row.get<std::optional<std::string>>(6),
    };
}

Result<std::vector<Account>> list_accounts_for_person(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection,
        R"(SELECT a.id, a.person_id, a.name, a.bank_name, a.account_type, a.is_active, a.deleted_at
           FROM accounts a
           INNER JOIN person_accounts pa ON pa.account_id = a.id
           WHERE pa.person_id = ?1 AND a.deleted_at IS NULL
           ORDER BY a.name)",
        map_account_row, person_id);
}

Result<std::optional<Account>> get_account(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection,
        "SELECT id, person_id, name, bank_name, account_type, is_active, deleted_at FROM accounts WHERE id = ?1",
        map_account_row, id);
}

Result<std::int64_t> insert_account(db::Connection& connection, std::int64_t person_id, std::string_view name,
    std::string_view bank_name, std::string_view account_type)
{
    TRY(db::execute(connection,
        "INSERT INTO accounts (person_id, name, bank_name, account_type) VALUES (?1, ?2, ?3, ?4)", person_id, name,
        bank_name, account_type));
    std::int64_t id = connection.last_insert_rowid();
    TRY(db::execute(connection,
        R"(INSERT OR IGNORE INTO person_accounts (person_id, account_id, include_in_budget, role)
           VALUES (?1, ?2, 1, 'owner'))",
        person_id, id));
    return id;
}

Result<std::int64_t> update_account(db::Connection& connection, std::int64_t id, std::string_view name,
    std::string_view bank_name, std::string_view account_type)
{
    return db::execute(connection,
        "UPDATE accounts SET name = ?1, bank_name = ?2, account_type = ?3 WHERE id = ?4 AND deleted_at IS NULL", name,
        bank_name, account_type, id);
}

Result<std::int64_t> archive_account(db::Connection& connection, std::int64_t id)
{
    return db::execute(
        connection, "UPDATE accounts SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<std::vector<PersonAccount>> list_account_links(db::Connection& connection, std::int64_t account_id)
{
    return db::query_all(
        connection, "SELECT person_id, account_id, include_in_budget FROM person_accounts WHERE account_id = ?1",
        [](db::Row& row) {
            return PersonAccount {
                .person_id = row.get<std::int64_t>(0),
                .account_id = row.get<std::int64_t>(1),
                .include_in_budget = row.get<bool>(2),
            };
        },
        account_id);
}

Result<bool> query_account_linked(db::Connection& connection, std::int64_t person_id, std::int64_t account_id)
{
    return db::query_value<bool>(connection,
        "SELECT EXISTS(SELECT 1 FROM person_accounts WHERE person_id = ?1 AND account_id = ?2)", person_id, account_id);
}

Result<bool> is_active_account_linked(db::Connection& connection, std::int64_t person_id, std::int64_t account_id)
{
    return db::query_value<bool>(connection,
        R"(SELECT EXISTS(
               SELECT 1 FROM person_accounts pa
               INNER JOIN accounts a ON a.id = pa.account_id
               WHERE pa.person_id = ?1 AND pa.account_id = ?2 AND a.deleted_at IS NULL AND a.is_active = 1))",
        person_id, account_id);
}

Result<void> insert_viewer_link(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    TRY(db::execute(connection,
        R"(INSERT OR IGNORE INTO person_accounts (person_id, account_id, include_in_budget, role)
           VALUES (?1, ?2, ?3, 'viewer'))",
        person_id, account_id, include_in_budget));
    return {};
}

Result<void> delete_link(db::Connection& connection, std::int64_t person_id, std::int64_t account_id)
{
    TRY(db::execute(
        connection, "DELETE FROM person_accounts WHERE person_id = ?1 AND account_id = ?2", person_id, account_id));
    return {};
}

Result<void> set_include_in_budget(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    TRY(db::execute(connection,
        "UPDATE person_accounts SET include_in_budget = ?1 WHERE person_id = ?2 AND account_id = ?3", include_in_budget,
        person_id, account_id));
    return {};
}

Result<bool> query_duplicate_account_name(
    db::Connection& connection, std::int64_t person_id, std::string_view name, std::string_view bank_name)
{
    return db::query_value<bool>(connection,
        R"(SELECT EXISTS(
               SELECT 1 FROM accounts a
               INNER JOIN person_accounts pa ON pa.account_id = a.id
               WHERE pa.person_id = ?1 AND a.deleted_at IS NULL
                 AND lower(trim(a.name)) = lower(trim(?2))
                 AND lower(trim(a.bank_name)) = lower(trim(?3))))",
        person_id, name, bank_name);
}

Result<bool> query_duplicate_account_name_on_update(
    db::Connection& connection, std::int64_t account_id, std::string_view name, std::string_view bank_name)
{
    return db::query_value<bool>(connection,
        R"(SELECT EXISTS(
               SELECT 1 FROM accounts a
               INNER JOIN person_accounts pa ON pa.account_id = a.id
               WHERE a.id != ?1 AND a.deleted_at IS NULL
                 AND lower(trim(a.name)) = lower(trim(?2))
                 AND lower(trim(a.bank_name)) = lower(trim(?3))
                 AND pa.person_id IN (SELECT person_id FROM person_accounts WHERE account_id = ?1)))",
        account_id, name, bank_name);
}

Result<std::vector<BalanceSnapshot>> list_balance_snapshots(db::Connection& connection, std::int64_t account_id)
{
    return db::query_all(connection,
        "SELECT id, account_id, date, balance FROM balance_snapshots WHERE account_id = ?1 ORDER BY date",
        map_snapshot_row, account_id);
}

Result<std::vector<BalanceSnapshot>> latest_snapshots_for_person(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection,
        R"(SELECT bs.id, bs.account_id, bs.date, bs.balance
           FROM balance_snapshots bs
           INNER JOIN person_accounts pa ON pa.account_id = bs.account_id
           WHERE pa.person_id = ?1 AND pa.include_in_budget = 1
             AND bs.date = (SELECT MAX(bs2.date) FROM balance_snapshots bs2 WHERE bs2.account_id = bs.account_id)
           ORDER BY bs.account_id)",
        map_snapshot_row, person_id);
}

Result<void> upsert_balance_snapshot(
    db::Connection& connection, std::int64_t account_id, std::string_view date, std::int64_t balance)
{
    TRY(db::execute(connection,
        R"(INSERT INTO balance_snapshots (account_id, date, balance) VALUES (?1, ?2, ?3)
           ON CONFLICT(account_id, date) DO UPDATE SET balance = excluded.balance)",
        account_id, date, balance));
    return {};
}

}
