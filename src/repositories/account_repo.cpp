/*
 * Reads and writes accounts, the links that join profiles to them, and their dated balances,
 * through a connection the caller supplies. Column tuples at the top feed both the select lists
 * and the row mapping, so a query and the record it fills stay in step. Visibility runs through
 * person_accounts: queries for a profile join that table instead of comparing the account's own
 * person_id. Archiving sets deleted_at and keeps the row, so each query decides for itself whether
 * archived accounts count. Database errors travel back to the caller in the Result.
 */
#include "repositories/account_repo.hpp"

#include "repositories/column_table.hpp"

namespace account_repo {

namespace {

// Every stored column of an account: an insert writes the creator and the entry, an update the entry; the flag
// and the archive time are the schema's defaults and the archive's.
constexpr auto COLUMNS = std::tuple_cat(std::make_tuple(column_table::read_only("id", &Account::id),
                                            column_table::inserted("person_id", &NewAccount::person_id)),
    column_table::entry_columns<AccountEntry>(),
    std::make_tuple(column_table::read_only("is_active", &Account::is_active),
        column_table::read_only("deleted_at", &Account::deleted_at),
        column_table::read_only("import_account_number", &Account::import_account_number)));

// The condition is appended to the update's own WHERE clause, hence the leading space and AND.
// With it an archived account matches no row, and update_account answers 0 for it just as for an
// unknown id.
constexpr column_table::Table ACCOUNTS {
    .name = "accounts", .columns = COLUMNS, .update_condition = " AND deleted_at IS NULL"
};

constexpr auto LINK_COLUMNS = std::make_tuple(column_table::read_only("person_id", &AccountLink::person_id),
    column_table::read_only("account_id", &AccountLink::account_id),
    column_table::read_only("include_in_budget", &PersonAccount::include_in_budget));

// The id is read but not inserted, so SQLite assigns it. The three inserted columns are also the
// values upsert_balance_snapshot binds.
constexpr auto SNAPSHOT_COLUMNS = std::make_tuple(column_table::read_only("id", &BalanceSnapshot::id),
    column_table::inserted("account_id", &NewBalanceSnapshot::account_id),
    column_table::inserted("date", &NewBalanceSnapshot::date),
    column_table::inserted("balance", &NewBalanceSnapshot::balance));

Account map_account_row(db::Row& row)
{
    return column_table::map_row<Account>(COLUMNS, row);
}

BalanceSnapshot map_snapshot_row(db::Row& row)
{
    return column_table::map_row<BalanceSnapshot>(SNAPSHOT_COLUMNS, row);
}

// "SELECT <the account columns through `table`> " followed by the rest of the query.
std::string select_accounts(std::string_view table, std::string_view rest)
{
    return "SELECT " + column_table::select_list(COLUMNS, table) + " " + std::string(rest);
}

std::string select_snapshots(std::string_view table, std::string_view rest)
{
    return "SELECT " + column_table::select_list(SNAPSHOT_COLUMNS, table) + " " + std::string(rest);
}

}

Result<std::vector<Account>> list_accounts_for_person(db::Connection& connection, std::int64_t person_id)
{
    // Built once, on the first call, and reused: only the bound person id differs between calls.
    // The alias "a" must match the one in the FROM clause, because the select list is written
    // through it.
    static const std::string sql = select_accounts("a",
        R"(FROM accounts a
           INNER JOIN person_accounts pa ON pa.account_id = a.id
           WHERE pa.person_id = ?1 AND a.deleted_at IS NULL
           ORDER BY a.name)");
    return db::query_all(connection, sql, map_account_row, person_id);
}

Result<std::optional<Account>> get_account(db::Connection& connection, std::int64_t id)
{
    static const std::string sql = select_accounts("accounts", "FROM accounts WHERE id = ?1");
    return db::query_optional(connection, sql, map_account_row, id);
}

Result<std::int64_t> insert_account(db::Connection& connection, const NewAccount& account)
{
    // The account goes in first because the link needs its new id. If the second statement fails,
    // TRY returns with the account already inserted, and only a rollback by the caller removes it.
    auto id = TRY(column_table::insert_row<ACCOUNTS>(connection, account));
    TRY(db::execute(connection,
        R"(INSERT OR IGNORE INTO person_accounts (person_id, account_id, include_in_budget, role)
           VALUES (?1, ?2, 1, 'owner'))",
        account.person_id, id));
    return id;
}

Result<std::int64_t> update_account(db::Connection& connection, std::int64_t id, const AccountEntry& entry)
{
    return column_table::update_row<ACCOUNTS>(connection, id, entry);
}

Result<std::int64_t> archive_account(db::Connection& connection, std::int64_t id)
{
    // The deleted_at test keeps the first archive time: a second call matches no row and answers
    // 0. Links and snapshots are left in place.
    return db::execute(
        connection, "UPDATE accounts SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<std::vector<PersonAccount>> list_account_links(db::Connection& connection, std::int64_t account_id)
{
    static const std::string sql = "SELECT " + column_table::select_list(LINK_COLUMNS, "person_accounts")
        + " FROM person_accounts WHERE account_id = ?1";
    return db::query_all(
        connection, sql, [](db::Row& row) { return column_table::map_row<PersonAccount>(LINK_COLUMNS, row); },
        account_id);
}

Result<bool> query_account_linked(db::Connection& connection, std::int64_t person_id, std::int64_t account_id)
{
    // EXISTS yields exactly one row holding 0 or 1, so there is a value to read even when no link
    // matches.
    return db::query_value<bool>(connection,
        "SELECT EXISTS(SELECT 1 FROM person_accounts WHERE person_id = ?1 AND account_id = ?2)", person_id, account_id);
}

Result<bool> is_active_account_linked(db::Connection& connection, std::int64_t person_id, std::int64_t account_id)
{
    // The join is needed because the link row says nothing about the account's state; both
    // deleted_at and is_active are tested on the account itself.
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
    // OR IGNORE makes a repeated share harmless: sharing with the owner does not turn the "owner"
    // row into a "viewer" one, and the flag passed here is then dropped. Use set_include_in_budget
    // to change the flag of an existing link.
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
    // The flag is bound first here, so the placeholders do not follow the order of the function's
    // parameters.
    TRY(db::execute(connection,
        "UPDATE person_accounts SET include_in_budget = ?1 WHERE person_id = ?2 AND account_id = ?3", include_in_budget,
        person_id, account_id));
    return {};
}

Result<bool> query_duplicate_account_name(
    db::Connection& connection, std::int64_t person_id, std::string_view name, std::string_view bank_name)
{
    // Both sides are trimmed and lowercased, so " Savings " at "BANK" collides with "savings" at
    // "bank". The same name at a different bank does not.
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
    // Leaving out the account's own id lets it be saved under its unchanged name. The inner SELECT
    // collects every profile linked to it: if account 5 is shared by profiles 1 and 2, a live
    // account 9 linked only to profile 2 with the same name and bank still counts. An account
    // without links gives an empty list, and the answer is false.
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
    static const std::string sql
        = select_snapshots("balance_snapshots", "FROM balance_snapshots WHERE account_id = ?1 ORDER BY date");
    return db::query_all(connection, sql, map_snapshot_row, account_id);
}

Result<std::vector<BalanceSnapshot>> latest_snapshots_for_person(db::Connection& connection, std::int64_t person_id)
{
    // The inner SELECT finds the greatest date for each account separately. With snapshots on
    // 2024-01-31 and 2024-03-01, only the March row remains. Accounts without a snapshot yield no
    // row at all, so callers cannot expect one per linked account.
    static const std::string sql = select_snapshots("bs",
        R"(FROM balance_snapshots bs
           INNER JOIN person_accounts pa ON pa.account_id = bs.account_id
           WHERE pa.person_id = ?1 AND pa.include_in_budget = 1
             AND bs.date = (SELECT MAX(bs2.date) FROM balance_snapshots bs2 WHERE bs2.account_id = bs.account_id)
           ORDER BY bs.account_id)");
    return db::query_all(connection, sql, map_snapshot_row, person_id);
}

Result<void> upsert_balance_snapshot(db::Connection& connection, const NewBalanceSnapshot& snapshot)
{
    // SQLite accepts this conflict target only if a unique index covers account_id and date
    // together. On a conflict, "excluded" names the row that was to be inserted; only its balance
    // is copied over.
    static const std::string sql = column_table::insert_statement(SNAPSHOT_COLUMNS, "balance_snapshots")
        + " ON CONFLICT(account_id, date) DO UPDATE SET balance = excluded.balance";
    TRY(column_table::execute_with(connection, sql, column_table::inserted_values(SNAPSHOT_COLUMNS, snapshot)));
    return {};
}

Result<std::optional<std::string>> import_account_number(db::Connection& connection, std::int64_t account_id)
{
    // The result has two layers: the outer optional is empty when no account has this id, the
    // inner one when the column is NULL. The lines below fold both into nullopt, so a caller
    // cannot tell them apart.
    auto number = TRY(db::query_optional(
        connection, "SELECT import_account_number FROM accounts WHERE id = ?1",
        [](db::Row& row) { return row.get<std::optional<std::string>>(0); }, account_id));
    if (!number)
        return std::nullopt;
    return *number;
}

Result<void> set_import_account_number(db::Connection& connection, std::int64_t account_id, std::string_view number)
{
    // An unknown id updates nothing and still reports success, because the row count is discarded.
    TRY(db::execute(connection, "UPDATE accounts SET import_account_number = ?1 WHERE id = ?2", number, account_id));
    return {};
}

}
