/*
 * Drives the tag commands through the dispatcher on a seeded two-profile database and checks their
 * JSON answers, the stored links, the audit rows and the announced events. Tests set up tags with
 * add_tag() and set_tags(), which run the real commands, or with link() and plain SQL for states
 * outside those commands. Tag ids count up from 1 in a new database, so literal ids in requests
 * and answers rely on the order of creation.
 */
#include "commands/tags.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "repositories/transaction_repo.hpp"
#include "services/tag_service.hpp"
#include "support/dispatch.hpp"
#include "support/ledger_rows.hpp"

namespace {

// Profile 1 ("Me", seeded) and profile 2 ("Sam"), each with an account of its own.
class TagCommands : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override { sql(TWO_PROFILES_WITH_ACCOUNTS); }

    // Enters the row through the repository with category 2 and the first of the month as
    // effective date. The lock ends with the function, so the result can be passed straight to
    // link() or a command.
    std::int64_t add_transaction(std::int64_t person, const char* flow_type, std::int64_t amount,
        const char* date = "2025-03-10", bool is_refund = false)
    {
        auto lock = f.state().lock();
        EXPECT_TRUE(lock);
        auto transaction = entered_transaction(person, person, date, first_of_month_text(date), flow_type, 2, amount);
        transaction.is_refund = is_refund;
        return transaction_repo::insert_transaction(lock->connection(), transaction).value();
    }

    // Goes through `create_tag`, so each call also writes an audit row and announces
    // `tags:changed`; tests that check either have to clear the events or reckon with the row.
    std::int64_t add_tag(const std::string& name, std::int64_t person = 1)
    {
        auto answer = nlohmann::json::parse(f.call(
            "create_tag", nlohmann::json({ { "name", name }, { "color", nullptr }, { "personId", person } }).dump()));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"]["id"].get<std::int64_t>();
    }

    // Links a tag without the service's checks, as old data or another profile's link would be.
    void link(std::int64_t transaction, std::int64_t tag)
    {
        sql("INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (" + std::to_string(transaction) + ", "
            + std::to_string(tag) + ")");
    }

    // `tag_ids` is pasted in as raw JSON, so a test can also send text that is no list of
    // integers.
    std::string set_tags(std::int64_t transaction, const std::string& tag_ids)
    {
        return f.call("set_transaction_tags",
            R"({"transactionId":)" + std::to_string(transaction) + R"(,"tagIds":)" + tag_ids + "}");
    }

    // Joins the names with commas in the order of the answer, so one text shows both the set and
    // its order; no tags give an empty text.
    std::string tag_names_of(std::int64_t transaction)
    {
        auto answer = nlohmann::json::parse(
            f.call("get_transaction_tags", R"({"transactionId":)" + std::to_string(transaction) + "}"));
        std::string names;
        for (const auto& tag : answer["value"])
            names += (names.empty() ? "" : ",") + tag["name"].get<std::string>();
        return names;
    }
};

TEST_F(TagCommands, CreateTrimsTheNameKeepsTheColourAsGivenAuditsAndAnnounces)
{
    EXPECT_EQ(f.call("create_tag", R"({"name":"  Reis Rome\u3000","color":"#d4726a","personId":1})"),
        R"({"ok":true,"value":{"id":1,"name":"Reis Rome","color":"#d4726a"}})");
    EXPECT_EQ(f.call("create_tag", R"({"name":"Geen kleur","personId":1})"),
        R"({"ok":true,"value":{"id":2,"name":"Geen kleur","color":null}})");
    EXPECT_EQ(f.call("create_tag", R"({"name":"Leeg","color":"","personId":1})"),
        R"({"ok":true,"value":{"id":3,"name":"Leeg","color":""}})");

    // The audit values list their members alphabetically, unlike the answer, and carry the trimmed
    // name.
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log WHERE record_id = 1"),
        R"({"color":"#d4726a","name":"Reis Rome","person_id":1})");
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log WHERE record_id = 2"),
        R"({"color":null,"name":"Geen kleur","person_id":1})");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'tags' AND action = 'create' "
                    "AND old_values IS NULL AND person_id = 1"),
        3);
    EXPECT_EQ(count("SELECT count(*) FROM tags WHERE color IS NULL"), 1);
    ASSERT_EQ(f.app.events.size(), 3u);
    for (const auto& event : f.app.events) {
        EXPECT_EQ(event.name, "tags:changed");
        EXPECT_EQ(event.payload, "null");
    }
}

TEST_F(TagCommands, BlankNamesAreRefusedByCreateAndUpdateWithoutWritingAnything)
{
    auto tag = add_tag("Huis");
    f.app.events.clear();
    // The doubled backslashes send JSON escapes, so once parsed the last two names are a tab with
    // a newline and a no-break space with an ideographic space.
    for (const char* name : { "", "   ", "\\t\\n", "\\u00a0\\u3000" }) {
        SCOPED_TRACE(name);
        auto blank = std::string(R"("name":")") + name + "\"";
        EXPECT_EQ(f.call("create_tag", "{" + blank + R"(,"personId":1})"),
            error_answer("validation", "Tag name cannot be empty"));
        EXPECT_EQ(f.call("update_tag", R"({"id":)" + std::to_string(tag) + "," + blank + "}"),
            error_answer("validation", "Tag name cannot be empty"));
    }
    // The one tag and the one audit row come from add_tag() above.
    EXPECT_EQ(count("SELECT count(*) FROM tags"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
    EXPECT_TRUE(f.app.events.empty());
}

// Outer blanks go before the name is compared, so " Reis " collides with "Reis"; inner double
// blanks and case are kept and make a different name. The rule is the table's unique key on
// profile and name, which is why a duplicate is a `database` error rather than a `validation` one.
TEST_F(TagCommands, NamesAreUniquePerProfileExactlyAndCaseSensitively)
{
    add_tag("Reis");
    f.app.events.clear();
    EXPECT_EQ(f.call("create_tag", R"({"name":"Reis","personId":2})"),
        R"({"ok":true,"value":{"id":2,"name":"Reis","color":null}})");
    EXPECT_EQ(f.call("create_tag", R"({"name":"reis","personId":1})"),
        R"({"ok":true,"value":{"id":3,"name":"reis","color":null}})");
    EXPECT_EQ(f.call("create_tag", R"({"name":"Reis  en  vakantie","personId":1})"),
        R"({"ok":true,"value":{"id":4,"name":"Reis  en  vakantie","color":null}})");

    const std::string duplicate = error_answer("database", "UNIQUE constraint failed: tags.person_id, tags.name");
    EXPECT_EQ(f.call("create_tag", R"({"name":" Reis ","personId":1})"), duplicate);
    EXPECT_EQ(f.call("update_tag", R"({"id":3,"name":"Reis"})"), duplicate);
    EXPECT_EQ(f.call("create_tag", R"({"name":"Nieuw","personId":99})"),
        error_answer("database", "FOREIGN KEY constraint failed"));

    // Four tags stand, and the three refused calls added neither audit row nor event; the events
    // number three because the first creation's was cleared.
    EXPECT_EQ(count("SELECT count(*) FROM tags"), 4);
    EXPECT_EQ(f.query<std::string>("SELECT name FROM tags WHERE id = 3"), "reis");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 4);
    EXPECT_EQ(f.app.events.size(), 3u);
}

// Byte order puts capitals before small letters and the accented é, whose UTF-8 form starts with
// 0xC3, after `b`. The ids follow the order of creation, so they show that the list is sorted by
// name and not by id.
TEST_F(TagCommands, ListTagsGivesOneProfilesTagsInByteOrder)
{
    for (const char* name : { "b", "apple", "A", "a", "Zoo", "één" })
        add_tag(name);
    add_tag("Anders", 2);
    EXPECT_EQ(f.call("list_tags", R"({"personId":1})"),
        R"({"ok":true,"value":[{"id":3,"name":"A","color":null},{"id":5,"name":"Zoo","color":null},)"
        R"({"id":4,"name":"a","color":null},{"id":2,"name":"apple","color":null},{"id":1,"name":"b","color":null},)"
        R"({"id":6,"name":"één","color":null}]})");
    EXPECT_EQ(f.call("list_tags", R"({"personId":3})"), R"({"ok":true,"value":[]})");
}

// An update replaces name and colour together: leaving the colour out sets it to null and does not
// keep the old one. Links refer to the id, so the transaction shows the new name without being
// tagged again.
TEST_F(TagCommands, UpdateRenamesAndRecoloursByIdAloneKeepingItsLinks)
{
    auto tag = add_tag("Oud");
    auto transaction = add_transaction(1, "outflow", 500);
    ASSERT_EQ(set_tags(transaction, "[" + std::to_string(tag) + "]"), OK_NULL);
    // Keeping its own name is no clash with the unique key.
    ASSERT_EQ(f.call("update_tag", R"({"id":1,"name":"Oud","color":"#7ba37e"})"),
        R"({"ok":true,"value":{"id":1,"name":"Oud","color":"#7ba37e"}})");
    f.app.events.clear();

    EXPECT_EQ(f.call("update_tag", R"({"id":1,"name":" Nieuw "})"),
        R"({"ok":true,"value":{"id":1,"name":"Nieuw","color":null}})");
    EXPECT_EQ(tag_names_of(transaction), "Nieuw");
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log ORDER BY id DESC LIMIT 1"),
        R"({"color":null,"name":"Nieuw"})");
    // Tag 1 has been updated twice so far. Unlike those of a creation, these audit rows carry no
    // profile.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'tags' AND record_id = 1 AND action = 'update' "
                    "AND old_values IS NULL AND person_id IS NULL"),
        2);
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "tags:changed");

    // Another profile's tag is found by its id alone.
    auto theirs = add_tag("Van Sam", 2);
    EXPECT_EQ(f.call("update_tag", R"({"id":)" + std::to_string(theirs) + R"(,"name":"Nog steeds van Sam"})"),
        R"({"ok":true,"value":{"id":2,"name":"Nog steeds van Sam","color":null}})");
    EXPECT_EQ(count("SELECT person_id FROM tags WHERE id = 2"), 2);
}

TEST_F(TagCommands, UpdateAndDeleteOfAnUnknownTagAreNotFoundAndWriteNothing)
{
    add_tag("Blijft");
    f.app.events.clear();
    EXPECT_EQ(f.call("update_tag", R"({"id":42,"name":"X"})"), error_answer("not_found", "Tag 42 not found"));
    EXPECT_EQ(f.call("delete_tag", R"({"id":42})"), error_answer("not_found", "Tag 42 not found"));
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 1);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(TagCommands, DeleteTakesTheTagOffEveryTransactionAndDocumentAndLeavesTheOthers)
{
    auto gone = add_tag("Weg");
    auto kept = add_tag("Blijft");
    auto first = add_transaction(1, "outflow", 100);
    auto second = add_transaction(1, "inflow", 200);
    ASSERT_EQ(set_tags(first, "[1,2]"), OK_NULL);
    ASSERT_EQ(set_tags(second, "[1]"), OK_NULL);
    // The document is linked by plain SQL, with tag 1 to go and tag 2 to stay, so the deletion is
    // seen in both link tables.
    sql(R"(INSERT INTO documents (id, person_id, title, original_filename, stored_filename, mime_type, sha256,
               size_bytes) VALUES (7, 1, 'Bon', 'bon.pdf', 'ab.pdf', 'application/pdf', 'ab', 3);
           INSERT INTO document_tags (document_id, tag_id) VALUES (7, 1), (7, 2);)");
    f.app.events.clear();

    EXPECT_EQ(f.call("delete_tag", R"({"id":)" + std::to_string(gone) + "}"), OK_NULL);
    EXPECT_EQ(tag_names_of(first), "Blijft");
    EXPECT_EQ(tag_names_of(second), "");
    {
        auto lock = f.state().lock();
        ASSERT_TRUE(lock);
        EXPECT_EQ(to_json_text(tag_repo::list_document_tags(lock->connection(), 7).value()),
            R"([{"id":2,"name":"Blijft","color":null}])");
    }
    EXPECT_EQ(count("SELECT count(*) FROM transaction_tags WHERE tag_id = " + std::to_string(kept)), 1);
    // The whole deletion leaves one audit row and one event, however many links went with it.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'tags' AND record_id = 1 AND action = 'delete' "
                    "AND old_values IS NULL AND new_values IS NULL AND person_id IS NULL"),
        1);
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].payload, "null");
}

// Calls the service and repository directly. Repeats are checked before ownership: another
// profile's tag given twice is refused as a repeat. An unknown id and another profile's id get the
// same message. An empty list is valid, which is how a transaction can lose all its tags.
TEST_F(TagCommands, ValidateTagIdsAcceptsOnlyDistinctTagsOfTheProfile)
{
    auto a = add_tag("a");
    auto b = add_tag("b");
    auto theirs = add_tag("c", 2);
    const std::string repeat = "The same tag appears more than once in the request";
    const std::string foreign = "One or more tags do not exist or belong to another profile";
    struct Case {
        std::vector<std::int64_t> ids;
        std::string refusal; // empty: accepted
    };
    const Case cases[] = {
        { {}, "" },
        { { a }, "" },
        { { b, a }, "" },
        { { a, a }, repeat },
        { { theirs, theirs }, repeat },
        { { a, b, a }, repeat },
        { { a, theirs }, foreign },
        { { a, 999 }, foreign },
        { { theirs }, foreign },
    };
    // Held to the end of the test; from here on only functions that take the connection are
    // called, no commands.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        auto checked = tag_service::validate_tag_ids(lock->connection(), 1, c.ids);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked) << checked.error().message();
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), AppError::validation(c.refusal));
    }
    EXPECT_TRUE(tag_service::validate_tag_ids(lock->connection(), 2, std::vector<std::int64_t> { theirs }));
    // Of these five ids only those of a and b belong to profile 1, and the repeated a counts once,
    // so the result is 2.
    EXPECT_EQ(tag_repo::count_owned_tags(lock->connection(), 1, std::vector<std::int64_t> { a, b, 999, theirs, a }), 2);
    // An unknown id is a successful look-up with no value, not an error.
    EXPECT_EQ(tag_repo::get_tag(lock->connection(), 999).value(), std::nullopt);
    EXPECT_EQ(tag_repo::get_tag(lock->connection(), theirs).value()->name, "c");
}

// Each call replaces the previous set: after [2,1] and then [3,2], tag a is gone. Reading sorts by
// name, while the audit row keeps the ids in the order of the request. An empty list is audited
// and announced like the others.
TEST_F(TagCommands, SetTransactionTagsReplacesTheWholeSetInListOrderWithItsAuditRow)
{
    auto a = add_tag("a");
    auto b = add_tag("b");
    auto c = add_tag("c");
    auto transaction = add_transaction(1, "outflow", 100);
    f.app.events.clear();

    EXPECT_EQ(set_tags(transaction, "[" + std::to_string(b) + "," + std::to_string(a) + "]"), OK_NULL);
    EXPECT_EQ(tag_names_of(transaction), "a,b");
    EXPECT_EQ(set_tags(transaction, "[" + std::to_string(c) + "," + std::to_string(b) + "]"), OK_NULL);
    EXPECT_EQ(tag_names_of(transaction), "b,c");
    EXPECT_EQ(set_tags(transaction, "[]"), OK_NULL);
    EXPECT_EQ(tag_names_of(transaction), "");

    {
        auto lock = f.state().lock();
        ASSERT_TRUE(lock);
        auto rows = db::query_all(
            lock->connection(),
            "SELECT new_values FROM audit_log WHERE table_name = 'transaction_tags' AND record_id = ?1 "
            "AND action = 'set' AND old_values IS NULL AND person_id IS NULL ORDER BY id",
            [](db::Row& row) { return row.get<std::string>(0); }, transaction);
        ASSERT_TRUE(rows);
        EXPECT_EQ(
            *rows, (std::vector<std::string> { R"({"tag_ids":[2,1]})", R"({"tag_ids":[3,2]})", R"({"tag_ids":[]})" }));
    }
    ASSERT_EQ(f.app.events.size(), 3u);
    for (const auto& event : f.app.events)
        EXPECT_EQ(event.name + " " + event.payload, "tags:changed null");
}

// Each refusal must leave "mijn" linked, so the old links may not be lost when the new list is
// turned down.
TEST_F(TagCommands, SetTransactionTagsRefusalsLeaveTheOldTagsAndAnnounceNothing)
{
    add_tag("mijn");
    auto theirs = add_tag("van Sam", 2);
    auto transaction = add_transaction(1, "outflow", 100);
    auto sams = add_transaction(2, "outflow", 100);
    ASSERT_EQ(set_tags(transaction, "[1]"), OK_NULL);
    f.app.events.clear();
    // Taken after the setup calls, which write audit rows themselves.
    auto audits_before = count("SELECT count(*) FROM audit_log");

    struct Case {
        std::int64_t transaction;
        std::string tag_ids;
        std::string answer;
    };
    const std::string repeat = error_answer("validation", "The same tag appears more than once in the request");
    const std::string foreign
        = error_answer("validation", "One or more tags do not exist or belong to another profile");
    const Case cases[] = {
        { transaction, "[1,1]", repeat },
        { transaction, "[1,2]", foreign },
        { transaction, "[1,99]", foreign },
        // The tags must be those of the transaction's own profile, whoever asks.
        { sams, "[1]", foreign },
        // A missing transaction is reported before any tag id is looked at.
        { 77, "[5,5]", error_answer("not_found", "Transaction 77 not found") },
        { 77, "[]", error_answer("not_found", "Transaction 77 not found") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag_ids);
        EXPECT_EQ(set_tags(c.transaction, c.tag_ids), c.answer);
    }
    EXPECT_EQ(tag_names_of(transaction), "mijn");
    EXPECT_EQ(tag_names_of(sams), "");
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), audits_before);
    EXPECT_TRUE(f.app.events.empty());
    // The same transaction takes a tag of its own profile, so the refusal above came from the
    // tag's owner.
    EXPECT_EQ(set_tags(sams, "[" + std::to_string(theirs) + "]"), OK_NULL);
}

// The list is refused while the arguments are read, so the error is a plain text without a kind.
// Even 4.0 is refused, though its value is whole. The transaction exists, so its absence cannot be
// the cause.
TEST_F(TagCommands, TagIdsMustBeAJsonArrayOfIntegers)
{
    add_transaction(1, "outflow", 100);
    // The reasons are parts of the raw answer text, so quotes within them appear with their JSON
    // backslash.
    const std::pair<const char*, const char*> refused[] = {
        { "[4.0]", "invalid type: floating point `4.0`, expected i64" },
        { "[\"4\"]", "invalid type: string \\\"4\\\", expected i64" },
        { "[null]", "invalid type: null, expected i64" },
        { "4", "invalid type: integer `4`, expected a sequence" },
    };
    for (const auto& [tag_ids, reason] : refused) {
        SCOPED_TRACE(tag_ids);
        EXPECT_EQ(set_tags(1, tag_ids),
            std::string(R"({"ok":false,"error":"invalid args `tagIds` for command `set_transaction_tags`: )") + reason
                + "\"}");
    }
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(TagCommands, AFailedOwnerLookUpIsADatabaseErrorNotAMissingTransaction)
{
    auto transaction = add_transaction(1, "outflow", 100);
    // A profile id that is no integer makes reading the owner fail in the database layer.
    sql("PRAGMA foreign_keys = OFF; UPDATE transactions SET person_id = 'kapot' WHERE id = "
        + std::to_string(transaction) + "; PRAGMA foreign_keys = ON;");
    auto answer = nlohmann::json::parse(set_tags(transaction, "[]"));
    EXPECT_EQ(answer["error"]["kind"], "database") << answer;
    EXPECT_TRUE(f.app.events.empty());
}

// Rows of the same day come with the higher id first, so the amounts run 300, 200, 100. Sam's row
// has the latest date and would lead the list if the profile were ignored.
TEST_F(TagCommands, TagTransactionsAreTheProfilesNewestFirstInTheTransactionJson)
{
    auto tag = add_tag("Reis");
    auto older = add_transaction(1, "outflow", 100, "2025-03-01");
    auto same_day_low = add_transaction(1, "outflow", 200, "2025-03-05");
    auto same_day_high = add_transaction(1, "outflow", 300, "2025-03-05");
    add_transaction(1, "outflow", 400, "2025-03-09"); // untagged
    auto sams = add_transaction(2, "outflow", 500, "2025-03-20");
    // Category 3 goes in before 2, and the `[3,2]` in the answer keeps that order.
    sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (" + std::to_string(older)
        + ", 3, 60), (" + std::to_string(older) + ", 2, 40)");
    for (auto id : { older, same_day_low, same_day_high, sams })
        link(id, tag);

    // The rows in the record's own JSON, the split one with its computed fields.
    std::string expected = R"({"ok":true,"value":[)";
    {
        auto lock = f.state().lock();
        ASSERT_TRUE(lock);
        for (auto id : { same_day_high, same_day_low, older }) {
            // The expected text is built from get_transaction(), so it follows the record's JSON
            // when fields are added. `same_day_high` comes first and is the one without a comma
            // before it.
            auto row = transaction_repo::get_transaction(lock->connection(), id).value().value();
            expected += (id == same_day_high ? "" : ",") + to_json_text(row);
        }
    }
    expected += "]}";
    EXPECT_EQ(f.call("get_tag_transactions", R"({"tagId":1,"personId":1})"), expected);
    // Makes sure the split fields really are in the compared text.
    EXPECT_NE(expected.find(R"("has_splits":true,"split_category_ids":[3,2]})"), std::string::npos);
    // Another profile's tag yields only this profile's transactions that carry it.
    auto theirs = add_tag("Sam", 2);
    link(same_day_low, theirs);
    EXPECT_EQ(nlohmann::json::parse(f.call("get_tag_transactions", R"({"tagId":2,"personId":1})"))["value"].size(), 1u);
    EXPECT_EQ(f.call("get_tag_transactions", R"({"tagId":99,"personId":1})"), R"({"ok":true,"value":[]})");
}

// For profile 1 the outflow of 1000 less the refund of 300 gives 700 spent. The internal transfer
// of 200 adds to none of the four sums but is one of the six transactions. The tag is looked up by
// id alone, so a profile without rows gets its name with zeros, and an unknown tag answers null.
TEST_F(TagCommands, SummariesCountTheProfilesTransactionsOnceEachWithRefundsSubtractedFromSpent)
{
    auto tag = add_tag("Reis");
    // Set by SQL, so no event is announced; the one counted at the end is from add_tag().
    sql("UPDATE tags SET color = '#6b8cae' WHERE id = 1");
    const std::int64_t tagged[] = {
        add_transaction(1, "outflow", 1000),
        add_transaction(1, "outflow", 300, "2025-03-11", true),
        add_transaction(1, "inflow", 500),
        add_transaction(1, "internal_transfer", 200),
        add_transaction(1, "savings_transfer", 150),
        add_transaction(1, "debt_payment", 70),
        // Another profile's outflow on the same tag is not counted.
        add_transaction(2, "outflow", 9999),
    };
    for (auto id : tagged)
        link(id, tag);

    EXPECT_EQ(f.call("get_tag_summary", R"({"tagId":1,"personId":1})"),
        R"({"ok":true,"value":{"tag_id":1,"tag_name":"Reis","tag_color":"#6b8cae","spent":700,"received":500,)"
        R"("savings":150,"debt_payments":70,"transaction_count":6}})");
    EXPECT_EQ(f.call("get_tag_summary", R"({"tagId":1,"personId":2})"),
        R"({"ok":true,"value":{"tag_id":1,"tag_name":"Reis","tag_color":"#6b8cae","spent":9999,"received":0,)"
        R"("savings":0,"debt_payments":0,"transaction_count":1}})");
    EXPECT_EQ(f.call("get_tag_summary", R"({"tagId":1,"personId":3})"),
        R"({"ok":true,"value":{"tag_id":1,"tag_name":"Reis","tag_color":"#6b8cae","spent":0,"received":0,)"
        R"("savings":0,"debt_payments":0,"transaction_count":0}})");
    EXPECT_EQ(f.call("get_tag_summary", R"({"tagId":9,"personId":1})"), OK_NULL);
    EXPECT_EQ(f.app.events.size(), 1u);
}

// The transaction has two split rows. Joined to both of them it would count twice, with 2000
// spent; the summary must show 1000 and one transaction.
TEST_F(TagCommands, ASplitTransactionCountsOnceInFullUnderItsOwnFlowType)
{
    auto tag = add_tag("Verbouwing");
    auto split = add_transaction(1, "outflow", 1000);
    sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (" + std::to_string(split)
        + ", 3, 600), (" + std::to_string(split) + ", 4, 400)");
    link(split, tag);
    EXPECT_EQ(f.call("get_tag_summary", R"({"tagId":1,"personId":1})"),
        R"({"ok":true,"value":{"tag_id":1,"tag_name":"Verbouwing","tag_color":null,"spent":1000,"received":0,)"
        R"("savings":0,"debt_payments":0,"transaction_count":1}})");
}

// Tags without transactions are listed with zeros, and the order is again by bytes, "Zoo" before
// "apple".
TEST_F(TagCommands, ListTagSummariesHasEveryTagOfTheProfileByName)
{
    auto apple = add_tag("apple");
    add_tag("Zoo");
    add_tag("Anders", 2);
    link(add_transaction(1, "inflow", 250), apple);
    EXPECT_EQ(f.call("list_tag_summaries", R"({"personId":1})"),
        R"({"ok":true,"value":[)"
        R"({"tag_id":2,"tag_name":"Zoo","tag_color":null,"spent":0,"received":0,"savings":0,"debt_payments":0,)"
        R"("transaction_count":0},)"
        R"({"tag_id":1,"tag_name":"apple","tag_color":null,"spent":0,"received":250,"savings":0,"debt_payments":0,)"
        R"("transaction_count":1}]})");
    EXPECT_EQ(f.call("list_tag_summaries", R"({"personId":5})"), R"({"ok":true,"value":[]})");
}

// The list sums the links itself; each of its summaries must be what the summary of that one tag answers, over a
// ledger of every flow type, refunds, links between the profiles and an account kept out of the budget.
TEST_F(TagCommands, ListTagSummariesAgreeWithEachTagsOwnSummary)
{
    // Account 3 belongs to profile 1 but has `include_in_budget` 0. The 800 booked on it further
    // down appears in neither the sums nor the count.
    sql(R"(
        INSERT INTO accounts (id, person_id, name, account_type) VALUES (3, 1, 'Apart', 'current');
        INSERT INTO person_accounts (person_id, account_id, include_in_budget, role) VALUES (1, 3, 0, 'owner');
    )");
    auto trip = add_tag("Reis");
    auto home = add_tag("Huis");
    add_tag("Leeg");
    auto theirs = add_tag("Sam", 2);
    // For "Reis" and profile 1, 1000 less the refund of 300 is 700 spent, with 500 received, 150
    // saved and four transactions. For "Huis" the inflow of 40 marked as a refund is added to
    // received, not subtracted, and the internal transfer only raises the count to five. Rows from
    // 2023 and 2024 take part beside those of 2025.
    const std::pair<std::int64_t, std::vector<std::int64_t>> links[] = {
        { add_transaction(1, "outflow", 1000), { trip, home } },
        { add_transaction(1, "outflow", 300, "2024-11-02", true), { trip } },
        { add_transaction(1, "inflow", 500, "2023-01-15"), { trip, theirs } },
        { add_transaction(1, "internal_transfer", 200), { home } },
        { add_transaction(1, "savings_transfer", 150), { home, trip } },
        { add_transaction(1, "debt_payment", 70), { home } },
        { add_transaction(1, "inflow", 40, "2025-03-11", true), { home } },
        { add_transaction(2, "outflow", 9999), { trip, theirs } },
    };
    for (const auto& [transaction, tags] : links)
        for (auto tag : tags)
            link(transaction, tag);
    auto off_budget = add_transaction(1, "outflow", 800);
    // add_transaction() has no parameter for the account, so the row is moved afterwards.
    sql("UPDATE transactions SET account_id = 3 WHERE id = " + std::to_string(off_budget));
    link(off_budget, trip);

    for (std::int64_t person : { 1, 2 }) {
        SCOPED_TRACE(person);
        auto list
            = nlohmann::json::parse(f.call("list_tag_summaries", R"({"personId":)" + std::to_string(person) + "}"));
        ASSERT_TRUE(list["ok"].get<bool>()) << list;
        // Without this an empty list would pass, as the loop would compare nothing.
        ASSERT_FALSE(list["value"].empty());
        for (const auto& summary : list["value"]) {
            auto one = nlohmann::json::parse(f.call("get_tag_summary",
                R"({"tagId":)" + std::to_string(summary["tag_id"].get<std::int64_t>()) + R"(,"personId":)"
                    + std::to_string(person) + "}"));
            EXPECT_EQ(summary, one["value"]);
        }
    }
    EXPECT_EQ(f.call("list_tag_summaries", R"({"personId":1})"),
        R"({"ok":true,"value":[)"
        R"({"tag_id":2,"tag_name":"Huis","tag_color":null,"spent":1000,"received":40,"savings":150,)"
        R"("debt_payments":70,"transaction_count":5},)"
        R"({"tag_id":3,"tag_name":"Leeg","tag_color":null,"spent":0,"received":0,"savings":0,"debt_payments":0,)"
        R"("transaction_count":0},)"
        R"({"tag_id":1,"tag_name":"Reis","tag_color":null,"spent":700,"received":500,"savings":150,)"
        R"("debt_payments":0,"transaction_count":4}]})");
}

// A ledger whose figures SQLite cannot sum as integers fails the list with the error it has always given.
TEST_F(TagCommands, ListTagSummariesFailAsTheirStatementDoesOnFiguresThatCannotBeSummed)
{
    // Two rows are needed: 4611686018427387904 is 2^62 and fits alone, but twice that is 2^63, one
    // above the largest signed 64-bit integer, and SQLite's sum() reports an overflow. 12.5 cannot
    // be stored as an integer without loss and stays a real, so the sum is a real too and is
    // refused where an integer is read.
    auto trip = add_tag("Reis");
    auto first = add_transaction(1, "outflow", 1000);
    auto second = add_transaction(1, "outflow", 1000);
    link(first, trip);
    link(second, trip);
    const std::pair<const char*, const char*> cases[] = {
        { "4611686018427387904", R"({"code":null,"kind":"database","message":"integer overflow"})" },
        { "12.5",
            R"({"code":null,"kind":"database","message":"Invalid column type Real at index 3 (COALESCE(s.sum0, 0)), expected Integer"})" },
    };
    for (const auto& [amount, error] : cases) {
        SCOPED_TRACE(amount);
        // There is no WHERE clause, so both rows change and the second case overwrites the first.
        sql(std::string("UPDATE transactions SET amount = ") + amount);
        EXPECT_EQ(
            f.call("list_tag_summaries", R"({"personId":1})"), std::string(R"({"ok":false,"error":)") + error + "}");
        EXPECT_EQ(f.call("get_tag_summary", R"({"tagId":1,"personId":1})"),
            std::string(R"({"ok":false,"error":)") + error + "}");
    }
}

// The answer is an object keyed by transaction id. Untagged 2 and unknown 404 have no key, and 1,
// asked for twice, appears once.
TEST_F(TagCommands, BatchTransactionTagsMapsEachTaggedTransactionToItsTagsByName)
{
    add_tag("b");
    add_tag("a");
    auto first = add_transaction(1, "outflow", 100);
    add_transaction(1, "outflow", 100); // 2, untagged
    auto sams = add_transaction(2, "outflow", 100);
    add_tag("s", 2);
    ASSERT_EQ(set_tags(first, "[1,2]"), OK_NULL);
    ASSERT_EQ(set_tags(sams, "[3]"), OK_NULL);

    EXPECT_EQ(f.call("batch_transaction_tags", R"({"transactionIds":[]})"), R"({"ok":true,"value":{}})");
    EXPECT_EQ(f.call("batch_transaction_tags", R"({"transactionIds":[1,2,1,404]})"),
        R"({"ok":true,"value":{"1":[{"id":2,"name":"a","color":null},{"id":1,"name":"b","color":null}]}})");
    // The ids alone decide, whichever profile owns them; members are looked up by name, not by position.
    auto answer = nlohmann::json::parse(f.call("batch_transaction_tags", R"({"transactionIds":[3,2,1]})"));
    EXPECT_EQ(answer["value"],
        nlohmann::json::parse(R"({"1":[{"id":2,"name":"a","color":null},{"id":1,"name":"b","color":null}],)"
                              R"("3":[{"id":3,"name":"s","color":null}]})"));

    // Built by hand to check the writer alone: a negative id becomes a text key with its sign.
    TagsById negative { { { -5, { Tag { { { .name = "x", .color = "#fff" }, 1 }, 1 } } } } };
    EXPECT_EQ(to_json_text(negative), R"({"-5":[{"id":1,"name":"x","color":"#fff"}]})");
}

// The map leaves out a document without tags, while the list for that document is an empty array.
// Document 12 belongs to profile 2 and stays out. Tags are sorted by name, so "Auto" with id 2
// comes before "Zorg" with id 1.
TEST_F(TagCommands, DocumentTagsMapHasOnlyTheProfilesTaggedDocuments)
{
    add_tag("Zorg");
    add_tag("Auto");
    add_tag("Sam", 2);
    sql(R"(INSERT INTO documents (id, person_id, title, original_filename, stored_filename, mime_type, sha256,
               size_bytes) VALUES
               (10, 1, 'Polis', 'p.pdf', 'p.pdf', 'application/pdf', 'p', 1),
               (11, 1, 'Zonder', 'z.pdf', 'z.pdf', 'application/pdf', 'z', 1),
               (12, 2, 'Van Sam', 's.pdf', 's.pdf', 'application/pdf', 's', 1);
           INSERT INTO document_tags (document_id, tag_id) VALUES (10, 1), (10, 2), (12, 3);)");
    // Taken after the commands and SQL of the setup; the repository functions below work on its
    // connection.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(to_json_text(tag_repo::document_tags_map(lock->connection(), 1).value()),
        R"({"10":[{"id":2,"name":"Auto","color":null},{"id":1,"name":"Zorg","color":null}]})");
    EXPECT_EQ(to_json_text(tag_repo::list_document_tags(lock->connection(), 11).value()), "[]");
    EXPECT_EQ(to_json_text(tag_repo::document_tags_map(lock->connection(), 3).value()), "{}");
}

}
