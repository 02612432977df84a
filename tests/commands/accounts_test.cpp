/*
 * Runs the account commands by name with JSON arguments against a test database, the way the page
 * would, and compares the answer text to the letter. After the answer, a test usually looks at
 * three traces of the write: the table rows, the audit rows and the events sent to the page. Audit
 * rows pile up from the start of a test, while events are cleared by hand once the setup is done,
 * so the two counts often differ. Ids are written out as numbers in the expected texts, so the
 * order in which a test creates profiles, accounts and snapshots matters. Profile 1 exists from
 * the start, and the first profile a test adds gets id 2.
 */
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "repositories/account_repo.hpp"
#include "support/dispatch.hpp"

namespace {

// Wraps each command in a short helper that returns the raw answer text, so a test can compare
// successes and refusals alike. The helpers map C++ arguments to the camelCase keys the commands
// expect; the records in the answers use snake_case keys instead.
class AccountCommands : public ::testing::Test, public DispatchDb {
protected:
    std::string call(const std::string& name, const nlohmann::json& arguments)
    {
        return f.call(name, arguments.dump());
    }

    std::string create_answer(
        std::int64_t person_id, const std::string& name, const std::string& bank, const std::string& type = "current")
    {
        return call("create_account",
            { { "personId", person_id }, { "name", name }, { "bankName", bank }, { "accountType", type } });
    }

    // For setup steps that must succeed. A refusal is recorded as a test failure with the whole
    // answer in the message, and -1 is returned so that the caller can run on. It uses EXPECT
    // because the ASSERT macros return without a value and so cannot be used in a function that
    // returns an id.
    std::int64_t create(
        std::int64_t person_id, const std::string& name, const std::string& bank, const std::string& type = "current")
    {
        auto answer = nlohmann::json::parse(create_answer(person_id, name, bank, type));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["ok"].get<bool>() ? answer["value"]["id"].get<std::int64_t>() : -1;
    }

    std::string update_answer(
        std::int64_t id, const std::string& name, const std::string& bank, const std::string& type = "current")
    {
        return call(
            "update_account", { { "id", id }, { "name", name }, { "bankName", bank }, { "accountType", type } });
    }

    std::string link(std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
    {
        return call("link_account_to_profile",
            { { "personId", person_id }, { "accountId", account_id }, { "includeInBudget", include_in_budget } });
    }

    std::string toggle(std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
    {
        return call("set_account_budget_toggle",
            { { "personId", person_id }, { "accountId", account_id }, { "includeInBudget", include_in_budget } });
    }

    // The date travels as plain text and the balance as whole cents, so -1250 stands for -12.50.
    std::string snapshot(std::int64_t account_id, const std::string& date, std::int64_t balance)
    {
        return call("set_balance_snapshot", { { "accountId", account_id }, { "date", date }, { "balance", balance } });
    }

    // A second profile, written straight into the table so these tests stand on accounts alone.
    std::int64_t add_person(const std::string& name)
    {
        // The lock is held until the function returns, so the id is read before another insert on
        // this connection can replace it.
        auto lock = f.state().lock();
        EXPECT_TRUE(db::execute(lock->connection(), "INSERT INTO persons (name, is_primary) VALUES (?1, 0)", name));
        return lock->connection().last_insert_rowid();
    }

    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded, but the test's next lines run.
    void exec(const std::string& sql)
    {
        auto lock = f.state().lock();
        ASSERT_TRUE(db::execute(lock->connection(), sql));
    }

    // The audit rows as compact text, one line each: table|record|action|old|new|person.
    std::vector<std::string> audit_rows()
    {
        // In SQL, joining text with NULL gives NULL, so without ifnull one missing value would
        // swallow the whole line. Ordering by id keeps the rows in the order they were written,
        // which lets the tests pick rows by position.
        return f.texts(
            R"(SELECT table_name || '|' || record_id || '|' || action || '|' || ifnull(old_values, 'NULL') || '|'
                      || ifnull(new_values, 'NULL') || '|' || ifnull(person_id, 'NULL')
               FROM audit_log ORDER BY id)");
    }

    // Returns the names of the events since the last clear, in order and with repeats, so a
    // command that sends its event twice would be noticed. On the way it checks that no event
    // carries data: the page is told that something changed, not what.
    std::vector<std::string> event_names()
    {
        std::vector<std::string> names;
        for (const auto& event : f.app.events) {
            EXPECT_EQ(event.payload, "null") << event.name;
            names.push_back(event.name);
        }
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(AccountCommands, RecordsWriteTheirMembersInFieldOrder)
{
    // The answer is compared as text on purpose. Parsed into nlohmann::json, objects sort their
    // keys, and a changed member order would go unnoticed.
    EXPECT_EQ(create_answer(1, "Betaal", "ING"),
        R"({"ok":true,"value":{"id":1,"person_id":1,"name":"Betaal","bank_name":"ING","account_type":"current","is_active":true,"deleted_at":null,"import_account_number":null}})");
    // No link command has run yet: this row was written by create_account itself.
    EXPECT_EQ(call("get_account_links", { { "accountId", 1 } }),
        R"({"ok":true,"value":[{"person_id":1,"account_id":1,"include_in_budget":true}]})");
    EXPECT_EQ(snapshot(1, "2026-01-31", -1250), OK_NULL);
    EXPECT_EQ(call("list_balance_snapshots", { { "accountId", 1 } }),
        R"({"ok":true,"value":[{"id":1,"account_id":1,"date":"2026-01-31","balance":-1250}]})");

    // The stored record builds on the entry, and a base cannot be named in a designated initialiser.
    Account archived {};
    archived.id = 7;
    archived.person_id = 2;
    archived.name = "Oud";
    archived.account_type = "investment";
    archived.is_active = false;
    archived.deleted_at = "2026-02-01 10:00:00";
    EXPECT_EQ(to_json_text(archived),
        R"({"id":7,"person_id":2,"name":"Oud","bank_name":"","account_type":"investment","is_active":false,"deleted_at":"2026-02-01 10:00:00","import_account_number":null})");
}

TEST_F(AccountCommands, CreateStoresTheTrimmedNameTheBankAsSentAndTheOwnerLink)
{
    // Trimming covers the no-break space as well as tab and newline, but leaves the space inside
    // the name. The bank keeps its two spaces on both sides; they are ignored only when names are
    // compared for duplicates.
    EXPECT_EQ(create_answer(1, "\u00a0 Spaar rekening\t\n", "  Rabo  ", "savings"),
        R"({"ok":true,"value":{"id":1,"person_id":1,"name":"Spaar rekening","bank_name":"  Rabo  ","account_type":"savings","is_active":true,"deleted_at":null,"import_account_number":null}})");
    // The owner link decides whether the account shows up in the profile's list, so it has to be
    // written together with the account.
    EXPECT_EQ(count("SELECT count(*) FROM person_accounts WHERE person_id = 1 AND account_id = 1 AND role = 'owner' "
                    "AND include_in_budget = 1"),
        1);
    // The keys of the audit values are in alphabetical order, unlike the field order of the
    // answer. The last part of the line is the profile the change was made for.
    EXPECT_EQ(audit_rows(),
        Names {
            R"(accounts|1|create|NULL|{"account_type":"savings","bank_name":"  Rabo  ","name":"Spaar rekening","person_id":1}|1)" });
    EXPECT_EQ(event_names(), Names { "accounts:changed" });
}

TEST_F(AccountCommands, TheSchemaRefusesUnknownTypesProfilesAndAccounts)
{
    // The type is compared with its case, so "Current" is refused although "current" is accepted.
    // The command passes it on unchecked, and SQLite's own message becomes the answer.
    EXPECT_EQ(create_answer(1, "Betaal", "ING", "Current"),
        error_answer("database", "CHECK constraint failed: account_type IN ('current', 'savings', 'investment')"));
    // This relies on foreign keys being enforced on the connection, which SQLite by default leaves
    // off.
    EXPECT_EQ(create_answer(99, "Betaal", "ING"), error_answer("database", "FOREIGN KEY constraint failed"));
    EXPECT_EQ(link(1, 99, true), error_answer("database", "FOREIGN KEY constraint failed"));
    EXPECT_EQ(snapshot(99, "2026-01-01", 5), error_answer("database", "FOREIGN KEY constraint failed"));
    // A refused write leaves neither half behind: no account without its owner link, and no audit
    // row or event for something that did not happen.
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM person_accounts"), 0);
    EXPECT_EQ(audit_rows(), Names {});
    EXPECT_EQ(event_names(), Names {});
}

// With the audit row refused, every write must leave the data as it was and tell the page nothing.
TEST_F(AccountCommands, AFailedAuditRowRollsTheWholeWriteBack)
{
    auto anna = add_person("Anna");
    auto id = create(1, "Betaal", "ING");
    // The setup's own event has to go, or the empty list expected at the end could not be met.
    f.app.events.clear();
    // A temporary trigger exists only on the connection that made it, so it works here because the
    // commands use that same connection. RAISE(ABORT) undoes just the failing audit insert; the
    // data written before it in the same command disappears only if the command rolls its
    // transaction back.
    exec("CREATE TEMP TRIGGER refuse_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit refused'); END");

    struct Case {
        const char* command;
        nlohmann::json arguments;
    };
    // Each case has to be valid in itself, or it would be refused before it reaches the audit row:
    // "Spaar" is a new name, Anna has no link yet, and profile 1 has one to remove. The budget
    // toggle is absent because it writes no audit row.
    const Case cases[] = {
        { "create_account",
            { { "personId", 1 }, { "name", "Spaar" }, { "bankName", "ING" }, { "accountType", "savings" } } },
        { "update_account",
            { { "id", id }, { "name", "Nieuw" }, { "bankName", "ABN" }, { "accountType", "savings" } } },
        { "delete_account", { { "id", id } } },
        { "link_account_to_profile", { { "personId", anna }, { "accountId", id }, { "includeInBudget", true } } },
        { "unlink_account_from_profile", { { "personId", 1 }, { "accountId", id } } },
        { "set_balance_snapshot", { { "accountId", id }, { "date", "2026-01-01" }, { "balance", 5 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(call(c.command, c.arguments), error_answer("database", "audit refused"));
    }
    // One unchanged account in this list covers three cases at once: the update did not rename it,
    // the delete did not archive it, and the unlink did not take profile 1's link away.
    EXPECT_EQ(call("list_accounts", { { "personId", 1 } }),
        R"({"ok":true,"value":[{"id":1,"person_id":1,"name":"Betaal","bank_name":"ING","account_type":"current","is_active":true,"deleted_at":null,"import_account_number":null}]})");
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM person_accounts"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM balance_snapshots"), 0);
    // The one row dates from the create call made before the trigger existed.
    EXPECT_EQ(audit_rows().size(), 1u);
    EXPECT_EQ(event_names(), Names {});
}

TEST_F(AccountCommands, BlankNamesAreRefusedBeforeTheLockIsTaken)
{
    auto id = create(1, "Betaal", "ING");
    f.app.events.clear();
    // The last entry holds an ideographic space, a no-break space and a line separator, so a check
    // for ASCII blanks alone would let it through.
    const std::string blank[] = { "", " ", "\t\r\n", "\u3000\u00a0\u2028" };
    auto refused = error_answer("validation", "Account name cannot be empty");
    for (const auto& name : blank) {
        SCOPED_TRACE(name);
        EXPECT_EQ(create_answer(1, name, "ING"), refused);
        EXPECT_EQ(update_answer(id, name, "ING"), refused);
    }
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 1);
    EXPECT_EQ(f.query<std::string>("SELECT name FROM accounts"), "Betaal");
    EXPECT_EQ(event_names(), Names {});

    // Once the session is lost, only a check that needs no data can still answer with its own error.
    f.lose_session();
    EXPECT_EQ(create_answer(1, " ", "ING"), refused);
    EXPECT_EQ(update_answer(id, "", "ING"), refused);
    // With a usable name the same command gets past the name check and runs into the lost session,
    // which shows that the two refusals above came from the earlier check.
    EXPECT_NE(create_answer(1, "Spaar", "ING").find(R"("kind":"session_lost")"), std::string::npos);
}

TEST_F(AccountCommands, CreateRefusesANameAndBankTheProfileAlreadySees)
{
    auto betaal = create(1, "Betaal", "ING");
    create(1, "École", "ABN");

    // The quoted field is the name as the message should show it: trimmed, but in the case the
    // caller typed. The accepted cases leave it empty because they compare no message.
    struct Case {
        std::string name;
        std::string bank;
        std::string quoted;
    };
    // Both name and bank are compared trimmed and without regard to ASCII case. "  BETAAL " at "
    // Ing " becomes BETAAL at Ing and meets the stored Betaal at ING. "ÉCOLE" meets "École"
    // because the É is the same in both and only the ASCII letters after it differ in case.
    const Case refused[] = {
        { "Betaal", "ING", "Betaal" },
        { "betaal", "ing", "betaal" },
        { "  BETAAL ", "  Ing ", "BETAAL" },
        { "\tBetaal\u00a0", "ING\t", "Betaal" },
        { "ÉCOLE", "abn", "ÉCOLE" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name + "@" + c.bank);
        EXPECT_EQ(create_answer(1, c.name, c.bank),
            error_answer(
                "validation", "An account named \"" + c.quoted + "\" already exists at this bank for this profile."));
    }
    // SQLite folds ASCII letters only, so a different case of a non-ASCII letter is another name.
    const Case accepted[] = { { "école", "ABN", "" }, { "Betaal", "Rabobank", "" }, { "Bet aal", "ING", "" } };
    // A pair clashes only if both halves match: "Betaal" at another bank is free, and a space
    // inside the name makes it a different name.
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.name + "@" + c.bank);
        EXPECT_NE(create(1, c.name, c.bank), -1);
    }
    // Two accounts from the setup and three accepted ones; the five refused attempts stored
    // nothing.
    EXPECT_EQ(count("SELECT count(*) FROM accounts"), 5);

    // Archived accounts no longer count.
    EXPECT_EQ(call("delete_account", { { "id", betaal } }), OK_NULL);
    EXPECT_NE(create(1, "betaal", "ing"), -1);

    // Another profile's account counts only once it is shared with the profile.
    auto anna = add_person("Anna");
    // Profile 1 has a live "betaal" at "ing" at this point, yet Anna may use the name because that
    // account is not linked to her.
    EXPECT_NE(create(anna, "Betaal", "ING"), -1);
    auto shared = create(1, "Gedeeld", "ING");
    EXPECT_EQ(link(anna, shared, true), OK_NULL);
    EXPECT_EQ(create_answer(anna, "gedeeld", "ING"),
        error_answer("validation", "An account named \"gedeeld\" already exists at this bank for this profile."));
}

TEST_F(AccountCommands, UpdateWritesTheAccountAndKeepsItsCreator)
{
    // Anna creates the account so that its person_id is 2. The update names no profile, so an
    // answer that still says 2 shows that the creator was kept.
    auto anna = add_person("Anna");
    auto id = create(anna, "Betaal", "ING");
    f.app.events.clear();
    EXPECT_EQ(update_answer(id, " Spaar\u00a0", " Rabo ", "savings"),
        R"({"ok":true,"value":{"id":1,"person_id":2,"name":"Spaar","bank_name":" Rabo ","account_type":"savings","is_active":true,"deleted_at":null,"import_account_number":null}})");
    // Its own current name and bank are no clash.
    EXPECT_EQ(update_answer(id, "Spaar", "rabo", "savings").substr(0, 11), R"({"ok":true,)");
    // The list still starts with the row from create, so the first update is at index 1 and three
    // rows stand against two events. The second update sent "rabo", which equals the stored " Rabo
    // " once trimmed and folded; it passes only because the account being updated is left out of
    // the comparison.
    auto rows = audit_rows();
    ASSERT_EQ(rows.size(), 3u);
    // The update row names no profile, neither in its values nor in its person column, since the
    // command receives none.
    EXPECT_EQ(rows[1], R"(accounts|1|update|NULL|{"account_type":"savings","bank_name":" Rabo ","name":"Spaar"}|NULL)");
    EXPECT_EQ(event_names(), (Names { "accounts:changed", "accounts:changed" }));
}

TEST_F(AccountCommands, UpdateChecksTheNameForEveryProfileLinkedToTheAccount)
{
    auto anna = add_person("Anna");
    // Two accounts with the same name and bank can exist side by side here because neither profile
    // is linked to both.
    auto mine = create(1, "Gezamenlijk", "ING");
    auto hers = create(anna, "Gezamenlijk", "ING");
    // The first eleven characters of a success are exactly {"ok":true, so comparing them tests for
    // success without spelling out the record.
    EXPECT_EQ(update_answer(mine, "Gezamenlijk", "ING", "savings").substr(0, 11), R"({"ok":true,)");

    // Linking tests no names, but from then on both profiles see two accounts of that name at that bank.
    EXPECT_EQ(link(anna, mine, true), OK_NULL);
    // Sending the account's own unchanged name is refused too, because Anna now also sees her own
    // account of that name. The message leaves out "for this profile", since the clash may lie
    // with any linked profile.
    EXPECT_EQ(update_answer(mine, "Gezamenlijk", "ING"),
        error_answer("validation", "An account named \"Gezamenlijk\" already exists at this bank."));
    EXPECT_EQ(update_answer(hers, " gezamenlijk ", "ing "),
        error_answer("validation", "An account named \"gezamenlijk\" already exists at this bank."));
    // The changed bank ends the clash for both accounts, so the update refused a moment ago now
    // goes through.
    EXPECT_EQ(update_answer(hers, "Gezamenlijk", "ING\u00e9").substr(0, 11), R"({"ok":true,)");
    EXPECT_EQ(update_answer(mine, "Gezamenlijk", "ING").substr(0, 11), R"({"ok":true,)");
}

TEST_F(AccountCommands, UpdateAndDeleteOfAMissingOrArchivedAccountAreNotFound)
{
    auto id = create(1, "Betaal", "ING");
    EXPECT_EQ(call("delete_account", { { "id", id } }), OK_NULL);
    // One id belongs to an archived account and 42 was never used; both get the same answer, so
    // the caller cannot tell them apart.
    for (std::int64_t missing : { id, std::int64_t { 42 } }) {
        SCOPED_TRACE(missing);
        auto not_found = error_answer("not_found", "Account " + std::to_string(missing) + " not found");
        EXPECT_EQ(update_answer(missing, "Nieuw", "ING"), not_found);
        EXPECT_EQ(call("delete_account", { { "id", missing } }), not_found);
    }
    EXPECT_EQ(f.query<std::string>("SELECT name FROM accounts"), "Betaal");
    // One create and one delete make two audit rows and two events. The four refused calls add to
    // neither.
    EXPECT_EQ(audit_rows().size(), 2u);
    EXPECT_EQ(event_names(), (Names { "accounts:changed", "accounts:changed" }));
}

TEST_F(AccountCommands, DeleteArchivesTheAccountAndKeepsItsLinksAndSnapshots)
{
    auto anna = add_person("Anna");
    auto id = create(1, "Betaal", "ING");
    EXPECT_EQ(link(anna, id, true), OK_NULL);
    EXPECT_EQ(snapshot(id, "2026-03-01", 900), OK_NULL);
    f.app.events.clear();

    EXPECT_EQ(call("delete_account", { { "id", id } }), OK_NULL);
    // SQLite's datetime returns its input unchanged only if that is already in the form
    // "2026-02-01 10:00:00". Another notation comes back rewritten, and text that is no date gives
    // NULL, so in both cases the row would not be counted.
    EXPECT_EQ(
        count("SELECT count(*) FROM accounts WHERE deleted_at IS NOT NULL AND deleted_at = datetime(deleted_at)"), 1);
    // A delete is logged with the account's id alone: no old or new values and no profile.
    EXPECT_EQ(audit_rows().back(), "accounts|1|delete|NULL|NULL|NULL");
    EXPECT_EQ(event_names(), Names { "accounts:changed" });

    EXPECT_EQ(call("list_accounts", { { "personId", 1 } }), R"({"ok":true,"value":[]})");
    EXPECT_EQ(nlohmann::json::parse(call("get_account_links", { { "accountId", id } }))["value"].size(), 2u);
    // Archiving hides the account from the list but not from net worth: its last balance still
    // counts for the profiles linked to it.
    EXPECT_EQ(call("get_net_worth", { { "personId", anna } }),
        R"({"ok":true,"value":[{"id":1,"account_id":1,"date":"2026-03-01","balance":900}]})");
    // An archived account can still be linked.
    EXPECT_EQ(link(add_person("Bram"), id, true), OK_NULL);
}

TEST_F(AccountCommands, MembershipTestsTellALinkFromALiveLink)
{
    auto anna = add_person("Anna");
    auto live = create(1, "Live", "ING");
    auto inactive = create(1, "Inactief", "ING");
    auto archived = create(1, "Archief", "ING");
    // None of the commands used here sets is_active, so the flag is changed in the table directly.
    exec("UPDATE accounts SET is_active = 0 WHERE id = " + std::to_string(inactive));
    EXPECT_EQ(call("delete_account", { { "id", archived } }), OK_NULL);

    struct Case {
        std::int64_t person_id;
        std::int64_t account_id;
        bool linked;
        bool active_linked;
    };
    // The first expected value asks only whether a link exists; the second also needs the account
    // to be active and not archived. An account id that does not exist gives false twice, not an
    // error.
    const Case cases[] = {
        { 1, live, true, true },
        { 1, inactive, true, false },
        { 1, archived, true, false },
        { anna, live, false, false },
        { 1, 99, false, false },
    };
    // The repository functions take a connection instead of going through a command, so the test
    // holds the lock itself while it calls them. The commands it needed have finished by then.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.person_id << "/" << c.account_id);
        EXPECT_EQ(account_repo::query_account_linked(lock->connection(), c.person_id, c.account_id).value(), c.linked);
        EXPECT_EQ(account_repo::is_active_account_linked(lock->connection(), c.person_id, c.account_id).value(),
            c.active_linked);
    }
    // An inactive account is still listed: only archiving hides it.
    auto listed = account_repo::list_accounts_for_person(lock->connection(), 1).value();
    // The size is asserted first because the lines below index into the list, which is ordered by
    // name.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Inactief");
    EXPECT_FALSE(listed[0].is_active);
    EXPECT_EQ(listed[1].name, "Live");
}

TEST_F(AccountCommands, ListAccountsShowsOwnAndSharedLiveAccountsByName)
{
    auto anna = add_person("Anna");
    // The accounts are created out of alphabetical order, so a list sorted by id would fail the
    // comparison below.
    create(anna, "Zakgeld", "ING");
    auto shared = create(1, "Huishouden", "ING");
    create(anna, "Anna spaar", "ING");
    // The link is left out of the budget on purpose: that flag does not keep an account out of the
    // list.
    EXPECT_EQ(link(anna, shared, false), OK_NULL);
    auto answer = nlohmann::json::parse(call("list_accounts", { { "personId", anna } }));
    Names names;
    for (const auto& account : answer["value"])
        names.push_back(account["name"].get<std::string>());
    EXPECT_EQ(names, (Names { "Anna spaar", "Huishouden", "Zakgeld" }));
    // Sharing works per account: a link to "Huishouden" does not let profile 1 see Anna's own
    // accounts.
    EXPECT_EQ(call("list_accounts", { { "personId", 1 } }).find("Zakgeld"), std::string::npos);
}

TEST_F(AccountCommands, LinkingAddsAViewerLinkAndLeavesAnExistingLinkAlone)
{
    auto anna = add_person("Anna");
    auto id = create(1, "Betaal", "ING");
    f.app.events.clear();

    // Only the first of these calls changes a row. The second does not switch Anna's flag to true,
    // and the third neither clears the owner's flag nor turns the owner into a viewer. Changing
    // the flag of an existing link takes set_account_budget_toggle.
    EXPECT_EQ(link(anna, id, false), OK_NULL);
    EXPECT_EQ(link(anna, id, true), OK_NULL);
    EXPECT_EQ(link(1, id, false), OK_NULL);
    EXPECT_EQ(call("get_account_links", { { "accountId", id } }),
        R"({"ok":true,"value":[{"person_id":1,"account_id":1,"include_in_budget":true},{"person_id":2,"account_id":1,"include_in_budget":false}]})");
    EXPECT_EQ(count("SELECT count(*) FROM person_accounts WHERE person_id = 2 AND role = 'viewer'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM person_accounts WHERE person_id = 1 AND role = 'owner'"), 1);

    // The audit rows record what was asked, not what changed: the second says true while the
    // stored flag is still false. Their record id is the account's id. The first row is skipped
    // because it belongs to create.
    auto rows = audit_rows();
    EXPECT_EQ(Names(rows.begin() + 1, rows.end()),
        (Names { R"(person_accounts|1|create|NULL|{"account_id":1,"include_in_budget":false,"person_id":2}|2)",
            R"(person_accounts|1|create|NULL|{"account_id":1,"include_in_budget":true,"person_id":2}|2)",
            R"(person_accounts|1|create|NULL|{"account_id":1,"include_in_budget":false,"person_id":1}|1)" }));
    EXPECT_EQ(event_names(), (Names(3, "accounts:changed")));
}

TEST_F(AccountCommands, UnlinkingRemovesAnyLinkAndAlwaysLeavesAnAuditRow)
{
    auto id = create(1, "Betaal", "ING");
    f.app.events.clear();
    auto unlink = [&] { return call("unlink_account_from_profile", { { "personId", 1 }, { "accountId", id } }); };

    // Not even the owner's last link is protected; the account then shows in no list but stays stored.
    EXPECT_EQ(unlink(), OK_NULL);
    // The second call finds no link to remove, yet it succeeds and leaves the same audit row and
    // event as the first.
    EXPECT_EQ(unlink(), OK_NULL);
    EXPECT_EQ(call("list_accounts", { { "personId", 1 } }), R"({"ok":true,"value":[]})");
    EXPECT_EQ(call("get_account_links", { { "accountId", id } }), R"({"ok":true,"value":[]})");
    EXPECT_EQ(count("SELECT count(*) FROM accounts WHERE deleted_at IS NULL"), 1);
    auto rows = audit_rows();
    EXPECT_EQ(Names(rows.begin() + 1, rows.end()),
        (Names(2, R"(person_accounts|1|delete|NULL|{"account_id":1,"person_id":1}|1)")));
    EXPECT_EQ(event_names(), (Names(2, "accounts:changed")));
}

TEST_F(AccountCommands, BudgetToggleIsOneStatementWithoutAuditRowOrEvent)
{
    auto id = create(1, "Betaal", "ING");
    f.app.events.clear();

    EXPECT_EQ(toggle(1, id, false), OK_NULL);
    // The count helper reads the flag itself here: the query selects a column, not a number of
    // rows.
    EXPECT_EQ(count("SELECT include_in_budget FROM person_accounts WHERE account_id = 1"), 0);
    EXPECT_EQ(toggle(1, id, true), OK_NULL);
    EXPECT_EQ(count("SELECT include_in_budget FROM person_accounts WHERE account_id = 1"), 1);
    // Without a link there is nothing to switch, and that is no error.
    EXPECT_EQ(toggle(1, 99, false), OK_NULL);
    // Here both account and profile exist but not the link, and the toggle does not create one, as
    // the row count below confirms.
    EXPECT_EQ(toggle(add_person("Anna"), id, false), OK_NULL);
    EXPECT_EQ(count("SELECT count(*) FROM person_accounts"), 1);
    EXPECT_EQ(audit_rows().size(), 1u);
    EXPECT_EQ(event_names(), Names {});

    // It opens no transaction of its own: inside one left open on the connection it still runs, and a rollback
    // takes it back.
    exec("BEGIN");
    // SQLite refuses a BEGIN inside an open transaction, so a toggle that started its own would
    // fail at this point.
    EXPECT_EQ(toggle(1, id, false), OK_NULL);
    EXPECT_EQ(count("SELECT include_in_budget FROM person_accounts WHERE account_id = 1"), 0);
    exec("ROLLBACK");
    EXPECT_EQ(count("SELECT include_in_budget FROM person_accounts WHERE account_id = 1"), 1);
}

TEST_F(AccountCommands, SnapshotsAreUpsertedPerAccountAndDateText)
{
    auto first = create(1, "Betaal", "ING");
    auto second = create(1, "Spaar", "ING", "savings");
    f.app.events.clear();

    // The first two calls share account and date, so the second overwrites the balance of row 1
    // and 1000 becomes -2500. "2026-3-31" means the same day but is different text, so it gets a
    // row of its own, and "not a date" is stored as it stands.
    EXPECT_EQ(snapshot(second, "2026-03-31", 1000), OK_NULL);
    EXPECT_EQ(snapshot(second, "2026-03-31", -2500), OK_NULL);
    EXPECT_EQ(snapshot(second, "2026-3-31", 7), OK_NULL);
    EXPECT_EQ(snapshot(second, "not a date", 0), OK_NULL);
    EXPECT_EQ(snapshot(first, "2026-03-31", 3), OK_NULL);
    EXPECT_EQ(call("list_balance_snapshots", { { "accountId", second } }),
        R"({"ok":true,"value":[{"id":1,"account_id":2,"date":"2026-03-31","balance":-2500},{"id":2,"account_id":2,"date":"2026-3-31","balance":7},{"id":3,"account_id":2,"date":"not a date","balance":0}]})");
    EXPECT_EQ(call("list_balance_snapshots", { { "accountId", 99 } }), R"({"ok":true,"value":[]})");

    // The audit rows carry the account's id, not the snapshot's.
    auto rows = audit_rows();
    // Positions 0 and 1 are the two created accounts. The overwriting snapshot is logged as an
    // upsert like the first, with no trace of the old balance.
    EXPECT_EQ(Names(rows.begin() + 2, rows.begin() + 4),
        (Names { R"(balance_snapshots|2|upsert|NULL|{"account_id":2,"balance":1000,"date":"2026-03-31"}|NULL)",
            R"(balance_snapshots|2|upsert|NULL|{"account_id":2,"balance":-2500,"date":"2026-03-31"}|NULL)" }));
    // Two creates and five snapshots.
    EXPECT_EQ(rows.size(), 7u);
    // Unlike the other audited writes, a snapshot sends the page no event.
    EXPECT_EQ(event_names(), Names {});

    // An archived account takes snapshots too.
    EXPECT_EQ(call("delete_account", { { "id", first } }), OK_NULL);
    EXPECT_EQ(snapshot(first, "2026-04-30", 4), OK_NULL);
    EXPECT_EQ(count("SELECT count(*) FROM balance_snapshots WHERE account_id = 1"), 2);
}

TEST_F(AccountCommands, NetWorthTakesTheNewestSnapshotOfEveryAccountCountedInTheBudget)
{
    auto anna = add_person("Anna");
    auto current = create(1, "Betaal", "ING");
    auto savings = create(1, "Spaar", "ING", "savings");
    // An account without a snapshot gives no row in the answer at all, not a row with balance
    // zero. It takes id 3, which is why the archived account below is number 4.
    create(1, "Leeg", "ING");
    auto archived = create(1, "Oud", "ING");
    EXPECT_EQ(link(anna, current, true), OK_NULL);
    struct Snapshot {
        std::int64_t account_id;
        const char* date;
        std::int64_t balance;
    };
    // Snapshot ids follow this order. Savings keeps row 2, the later of its two dates. Current
    // keeps row 4 with 200, because at the sixth character "1" sorts after "0". The archived
    // account keeps row 5, and its -40 is still reported after the delete.
    const Snapshot snapshots[] = { { savings, "2026-01-01", 5 }, { savings, "2026-02-01", 7 },
        { current, "2026-09-30", 100 }, { current, "2026-1-05", 200 }, { archived, "2025-12-31", -40 } };
    for (const auto& s : snapshots)
        EXPECT_EQ(snapshot(s.account_id, s.date, s.balance), OK_NULL);
    EXPECT_EQ(call("delete_account", { { "id", archived } }), OK_NULL);

    // Dates compare as text: "2026-1-05" sorts after "2026-09-30".
    EXPECT_EQ(call("get_net_worth", { { "personId", 1 } }),
        R"({"ok":true,"value":[{"id":4,"account_id":1,"date":"2026-1-05","balance":200},{"id":2,"account_id":2,"date":"2026-02-01","balance":7},{"id":5,"account_id":4,"date":"2025-12-31","balance":-40}]})");

    // The flag belongs to the link, not to the account: switching it off for profile 1 leaves the
    // balance in Anna's answer until hers is switched off too.
    EXPECT_EQ(toggle(1, current, false), OK_NULL);
    EXPECT_EQ(call("get_net_worth", { { "personId", 1 } }).find(R"("account_id":1,)"), std::string::npos);
    EXPECT_EQ(call("get_net_worth", { { "personId", anna } }),
        R"({"ok":true,"value":[{"id":4,"account_id":1,"date":"2026-1-05","balance":200}]})");
    EXPECT_EQ(toggle(anna, current, false), OK_NULL);
    EXPECT_EQ(call("get_net_worth", { { "personId", anna } }), R"({"ok":true,"value":[]})");
}

TEST_F(AccountCommands, ArgumentsAreReadByTheirKeysAndKinds)
{
    create(1, "Betaal", "ING");
    // No number is taken for a boolean, not even 0. Failures in reading the arguments have their
    // own shape, with the error as plain text naming the key and the command.
    EXPECT_EQ(f.call("link_account_to_profile", R"({"personId":1,"accountId":1,"includeInBudget":0})"),
        R"({"ok":false,"error":"invalid args `includeInBudget` for command `link_account_to_profile`: invalid type: integer `0`, expected a boolean"})");
    EXPECT_EQ(f.call("set_account_budget_toggle", R"({"personId":1,"accountId":1})"),
        R"({"ok":false,"error":"invalid args `includeInBudget` for command `set_account_budget_toggle`: command set_account_budget_toggle missing required key includeInBudget"})");
    // The records in the answers say person_id, but as an argument that spelling does not count,
    // and the key is reported as missing.
    EXPECT_EQ(f.call("create_account", R"({"person_id":1,"name":"X","bankName":"ING","accountType":"current"})"),
        R"({"ok":false,"error":"invalid args `personId` for command `create_account`: command create_account missing required key personId"})");
    // The smallest 64-bit integer is read as one, and then refused by the limit on amounts; the limit itself is taken.
    EXPECT_EQ(f.call("set_balance_snapshot", R"({"accountId":1,"date":"2026-01-01","balance":-9223372036854775808})"),
        refused("validation", "Balance is too large: at most 10000000000000 cents (100,000,000,000.00) either way"));
    // The limit is inclusive and applies to both signs: 10000000000000 cents is
    // 100,000,000,000.00.
    EXPECT_EQ(
        f.call("set_balance_snapshot", R"({"accountId":1,"date":"2026-01-01","balance":-10000000000000})"), OK_NULL);
    EXPECT_EQ(count("SELECT balance FROM balance_snapshots"), -10'000'000'000'000);
}

}
