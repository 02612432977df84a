/*
 * Drives the category commands by name with JSON arguments and compares the answer text exactly,
 * then looks at what the command left behind: category rows, audit rows and emitted events. Most
 * tests follow that path: seed rows with plain SQL, call the command, read the database and the
 * event list back. Expected answers come from a text builder kept apart from the record's own
 * writer, so the two check each other. The tests lean on six starter categories of profile 1 with
 * ids 1 to 6, which is why a first created category is expected as id 7. A second fixture adds
 * rows of many tables under one category, so that a merge can be followed through them, and a
 * refused merge compared before and after.
 */
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "repositories/category_repo.hpp"
#include "services/category_service.hpp"
#include "support/dispatch.hpp"

namespace {

// The JSON text of a stored category as the commands answer it and the audit rows hold it. Its members and their
// order are written out here, apart from the record's description, so that a member that moves or goes missing
// fails the tests that compare a whole category; a member the record gains is one line here. A test names the
// values its category has: its id and name, and those of the others that differ from a live personal expense
// category of the whole household's ratio without order or colour.
std::string category_text(const nlohmann::ordered_json& values)
{
    nlohmann::ordered_json row = {
        { "id", nullptr },
        { "name", nullptr },
        { "flow_type_group", "outflow" },
        { "scope", "personal" },
        { "split_ratio", 1.0 },
        { "sort_order", nullptr },
        { "is_active", true },
        { "color", nullptr },
        { "deleted_at", nullptr },
    };
    // Assigning to a key that is already there keeps its place in an ordered object, so overrides
    // may come in any order. An unknown key would be appended at the end instead; the check
    // reports such a mistyped key by its name.
    for (const auto& [key, value] : values.items()) {
        EXPECT_TRUE(row.contains(key)) << key;
        row[key] = value;
    }
    // Without an indent argument the dump is compact, and a double keeps its decimal point, so the
    // default ratio reads 1.0 and not 1.
    return row.dump();
}

// The seeded category 2, as every category result writes it.
std::string seeded_groceries()
{
    return category_text({ { "id", 2 }, { "name", "Boodschappen" }, { "split_ratio", 0.5 }, { "sort_order", 2 },
        { "color", "#c4452d" } });
}

// The shared base supplies the database, the dispatcher and the SQL helpers. Rows written through
// sql() go past the commands, so they leave no audit row and no event; tests can seed freely and
// still expect exact counts of both afterwards.
class CategoryCommands : public ::testing::Test, public DispatchDb {
protected:
    // The answer's value; the test fails when the command was refused.
    nlohmann::json value(const std::string& answer) { return answer_value(answer); }

    // Reads just the kind of a refusal, for cases where the message is not compared. The first
    // expectation does not stop the test: if the command was accepted, reading the absent kind as
    // a string throws, which ends the test as failed too.
    std::string error_kind(const std::string& answer)
    {
        auto parsed = nlohmann::json::parse(answer);
        EXPECT_FALSE(parsed["ok"].get<bool>()) << answer;
        return parsed["error"]["kind"].get<std::string>();
    }

    // Arguments of create_category and create_or_get_category; `extra` holds further members (",\"color\":…").
    static std::string create_args(std::int64_t person, const std::string& name, const std::string& group = "outflow",
        const std::string& scope = "personal", const std::string& ratio = "0.5", const std::string& extra = "")
    {
        // The texts go through the JSON library so that tabs, newlines and quotes in a name are
        // escaped. The ratio is spliced in as raw text instead, which keeps the spelling the test
        // wants: "1" ends the object with ,"splitRatio":1} as an integer and not as 1.0.
        nlohmann::json args
            = { { "personId", person }, { "name", name }, { "flowTypeGroup", group }, { "scope", scope } };
        std::string text = args.dump();
        // Cuts the closing brace so that the ratio and the extra members can be appended; `extra`
        // must therefore begin with a comma when it is not empty.
        text.pop_back();
        return text + ",\"splitRatio\":" + ratio + extra + "}";
    }

    // A profile inserted this way has no categories at all, unlike profile 1, so its sort orders
    // and default colours start from nothing.
    void add_second_profile() { sql("INSERT INTO persons (id, name, is_primary) VALUES (2, 'Partner', 0)"); }

    void add_account()
    {
        sql("INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current')");
    }

    // Needs add_account() first, because the row names account 1 and foreign keys are enforced.
    // The row belongs to profile 1 and is an outflow of 1000 whatever category is given.
    void add_transaction(std::int64_t category_id, std::int64_t id)
    {
        sql("INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, "
            "amount) "
            "VALUES ("
            + std::to_string(id) + ", 1, 1, '2025-03-05', '2025-03-01', 'outflow', " + std::to_string(category_id)
            + ", 1000)");
    }

    // Joins name and payload so that one comparison with a list checks the number of events, their
    // order and what they carry.
    std::vector<std::string> event_names() const
    {
        std::vector<std::string> names;
        for (const auto& event : f.app.events)
            names.push_back(event.name + " " + event.payload);
        return names;
    }
};

// Exactly one event whose payload is the JSON text null. A second event, or one with a payload of
// its own, makes the comparison fail.
const std::vector<std::string> ONE_CHANGE = { "categories:changed null" };

TEST_F(CategoryCommands, TheRecordIsWrittenWithItsMembersInFieldOrder)
{
    std::string list = f.call("list_categories", R"({"personId":1})");
    // The list holds the other starter categories as well, so the expected text is searched for
    // inside it rather than compared with the whole answer.
    EXPECT_NE(list.find(seeded_groceries()), std::string::npos) << list;

    // A ratio sent as the integer 1 is the float 1.0 and is written with its decimal point.
    EXPECT_EQ(f.call("create_category", create_args(1, "Kado", "outflow", "shared", "1", R"(,"sortOrder":-3)")),
        ok(category_text(
            { { "id", 7 }, { "name", "Kado" }, { "scope", "shared" }, { "sort_order", -3 }, { "color", "#3a8a7c" } })));

    // The stored record builds on the entry, and a base cannot be named in a designated initialiser.
    Category odd {};
    odd.id = 9;
    odd.name = "x";
    odd.flow_type_group = "inflow";
    odd.scope = "personal";
    // JSON has no notation for NaN, so the writer is expected to give null for it. The writer is
    // called directly here, which reaches this value without storing it; the untouched order and
    // colour stay unset and also come out as null.
    odd.split_ratio = std::numeric_limits<double>::quiet_NaN();
    odd.is_active = false;
    odd.deleted_at = "2025-01-02 03:04:05";
    EXPECT_EQ(to_json_text(odd),
        category_text({ { "id", 9 }, { "name", "x" }, { "flow_type_group", "inflow" }, { "split_ratio", nullptr },
            { "is_active", false }, { "deleted_at", "2025-01-02 03:04:05" } }));
}

TEST_F(CategoryCommands, ListsSortUnorderedFirstThenByNameInByteOrderAndOnlyListAllShowsArchivedOnes)
{
    add_second_profile();
    // Asked before any row is added: a profile without categories answers an empty list, not a
    // refusal.
    EXPECT_EQ(f.call("list_categories", R"({"personId":2})"), ok("[]"));
    // Rows 20 and 21 share order 5, so the name decides, and 'Z' (0x5A) sorts before 'a' (0x61):
    // 21 comes before 20, which a comparison without letter case would turn round. Row 22 has no
    // order and goes first. Row 23 is archived with order 1, so in the full list it falls between
    // 22 and 21.
    sql("INSERT INTO categories (id, person_id, name, flow_type_group, sort_order) VALUES "
        "(20, 2, 'alpha', 'outflow', 5), (21, 2, 'Zeta', 'outflow', 5), (22, 2, 'later', 'inflow', NULL), "
        "(23, 2, 'gone', 'outflow', 1);"
        "UPDATE categories SET deleted_at = '2025-01-01 00:00:00' WHERE id = 23;");

    auto ids = [&](const std::string& command) {
        std::vector<std::int64_t> out;
        for (const auto& category : value(f.call(command, R"({"personId":2})")))
            out.push_back(category["id"].get<std::int64_t>());
        return out;
    };
    EXPECT_EQ(ids("list_categories"), (std::vector<std::int64_t> { 22, 21, 20 }));
    EXPECT_EQ(ids("list_all_categories"), (std::vector<std::int64_t> { 22, 23, 21, 20 }));
    // Neither list crosses profiles.
    EXPECT_EQ(value(f.call("list_all_categories", R"({"personId":1})")).size(), 6u);
    // Reading must not announce a change, so the list calls above leave no event.
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CategoryCommands, CreateRefusesBadInputInOrderAndWritesNothing)
{
    struct Case {
        std::string args;
        std::string answer;
    };
    // The first case is wrong in name, flow type and scope and gets the name's message; the second
    // is wrong in flow type and scope and gets the flow type's. Both words are matched exactly, so
    // a capital or a leading space is refused and echoed as sent. The null ratio fails while the
    // arguments are decoded, so its error is a plain string without a kind.
    const std::vector<Case> cases = {
        { create_args(1, " \t\u00a0\u3000", "nonsense", "nonsense"),
            refused("validation", "Category name cannot be empty") },
        { create_args(1, "Reis", "Outflow", "nonsense"), refused("validation", "Invalid flow type: Outflow") },
        { create_args(1, "Reis", " outflow"), refused("validation", "Invalid flow type:  outflow") },
        { create_args(1, "Reis", "outflow", "Shared"), refused("validation", "Invalid scope: Shared") },
        { create_args(99, "Reis"), refused("database", "FOREIGN KEY constraint failed") },
        { R"({"personId":1,"name":"Reis","flowTypeGroup":"outflow","scope":"personal","splitRatio":null})",
            R"({"ok":false,"error":"invalid args `splitRatio` for command `create_category`: invalid type: null, expected f64"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(f.call("create_category", c.args), c.answer);
    }
    // Counted after the whole table has run: still the six starter categories, so the insert that
    // failed on the missing profile left nothing behind either.
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 6);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CategoryCommands, CreateTrimsTheNameStoresAnyRatioAndLeavesOneAuditRow)
{
    // The name has a no-break space and a space in front and a space and a newline behind; those
    // go, while the two spaces inside stay. A ratio above 1 is stored as sent, and an explicit
    // null order is treated like one left out, giving 7 after the six starter rows.
    auto created = value(f.call("create_category",
        create_args(1, "\u00a0 Uit  eten \n", "outflow", "shared", "2.5", R"(,"sortOrder":null,"color":"#aabbcc")")));
    EXPECT_EQ(created["name"], "Uit  eten");
    EXPECT_EQ(created["split_ratio"], 2.5);
    EXPECT_EQ(created["sort_order"], 7);
    EXPECT_EQ(created["color"], "#aabbcc");
    EXPECT_EQ(event_names(), ONE_CHANGE);

    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'categories' AND record_id = 7 AND action = "
                    "'insert' AND old_values IS NULL AND person_id IS NULL"),
        1);
    // The audit row of an insert holds four members in alphabetical order, not the whole category
    // text that an update records. Order and colour are left out even though they were stored.
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log"),
        R"({"flow_type_group":"outflow","name":"Uit  eten","scope":"shared","split_ratio":2.5})");
    // count() hands back the first integer of the query whatever it means, so this compares the
    // owner itself. The category belongs to profile 1 although its audit row names no person.
    EXPECT_EQ(count("SELECT person_id FROM categories WHERE id = 7"), 1);
}

TEST_F(CategoryCommands, ACategoryWithoutAnOrderGoesAfterEveryOtherOfItsProfile)
{
    add_second_profile();
    auto order_of = [&](std::int64_t person, const std::string& name, const std::string& extra = "") {
        return value(
            f.call("create_category", create_args(person, name, "outflow", "personal", "0.5", extra)))["sort_order"];
    };
    // Profile 1 holds the six starter categories, numbered 1 to 6; an archived row's order still counts.
    EXPECT_EQ(order_of(1, "Reis"), 7);
    EXPECT_EQ(order_of(1, "Kado", R"(,"sortOrder":null)"), 8);
    // The archived row now has the highest order of the profile. The next category gets 20 + 1 =
    // 21; if archived rows were ignored it would get 8, one after Reis.
    sql("UPDATE categories SET sort_order = 20, deleted_at = datetime('now') WHERE name = 'Kado'");
    EXPECT_EQ(order_of(1, "Hobby"), 21);
    // A given order is kept as sent, and the next one follows it; another profile counts its own rows only.
    EXPECT_EQ(order_of(1, "Vooraan", R"(,"sortOrder":0)"), 0);
    // Profile 2 has no rows yet, so numbering starts at 1 even though profile 1 has reached 21.
    EXPECT_EQ(order_of(2, "Eerste"), 1);
    EXPECT_EQ(order_of(2, "Tweede"), 2);
    // The order 0 given to Vooraan does not restart the numbering: the highest is still Hobby's
    // 21, so this one gets 22.
    EXPECT_EQ(order_of(1, "Laatste"), 22);

    // The list keeps the order the person gave: the starter categories first, the new ones after them.
    std::vector<std::string> names;
    for (const auto& category : value(f.call("list_categories", R"({"personId":1})")))
        names.push_back(category["name"].get<std::string>());
    // Six starter categories plus Reis, Hobby, Vooraan and Laatste make ten; Kado is archived and
    // not listed. The assertion must stop the test here, because the lines below index the vector
    // and step back three from its end.
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "Vooraan");
    EXPECT_EQ(names[1], "Salaris");
    EXPECT_EQ((std::vector<std::string>(names.end() - 3, names.end())),
        (std::vector<std::string> { "Reis", "Hobby", "Laatste" }));
}

TEST_F(CategoryCommands, DefaultColoursFollowThePaletteByTheProfilesRowCount)
{
    add_second_profile();
    auto colour_of = [&](const std::string& name, const std::string& extra = "") {
        return value(f.call("create_category", create_args(2, name, "outflow", "personal", "0.5", extra)))["color"];
    };
    EXPECT_EQ(colour_of("Een"), "#4f6849");
    // A blank colour counts as none, so the palette answers; the profile has one row at this
    // point, which gives the second colour. Any other text is stored untouched, as the next call
    // shows with its surrounding spaces kept.
    EXPECT_EQ(colour_of("Twee", R"(,"color":" \t ")"), "#c4452d");
    EXPECT_EQ(colour_of("Drie", R"(,"color":" #123456 ")"), " #123456 ");
    // Archived rows still count; a row deleted outright no longer does.
    sql("UPDATE categories SET deleted_at = datetime('now') WHERE person_id = 2 AND name = 'Een'");
    // Een, Twee and Drie count, archived or not, so the palette position is 3. Drie's own colour
    // did not come from the palette but still moves the position on.
    EXPECT_EQ(colour_of("Vier"), "#274b8a");
    // Id 10 is Vier: the six starter rows take 1 to 6 and this test's categories follow from 7.
    // Nothing uses it, so the row is removed, the count falls back to three and the next category
    // gets the same colour again.
    EXPECT_EQ(f.call("delete_category", R"({"id":10})"), ok("null"));
    EXPECT_EQ(colour_of("Vijf"), "#274b8a");
    // The seeded profile has six rows already; the nineteenth row of a profile starts the palette again.
    EXPECT_EQ(value(f.call("create_category", create_args(1, "Zeven")))["color"], "#3a8a7c");
    // Adds eleven rows. With the six starter categories and Zeven that makes 18 before the next
    // create, which brings the palette back to the colour an empty profile starts with.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 11) "
        "INSERT INTO categories (person_id, name, flow_type_group) SELECT 1, 'c' || i, 'outflow' FROM n");
    EXPECT_EQ(value(f.call("create_category", create_args(1, "Negentien")))["color"], "#4f6849");
}

TEST_F(CategoryCommands, CreateOrGetFindsTheLiveNameOfTheGroupByItsMatchingKey)
{
    // In floating point 0.1 + 0.2 is 0.30000000000000004, about 5.6e-17 away from 0.3 and so
    // within the machine epsilon of about 2.2e-16: it matches a sent 0.3. The ratio 0.5000000001
    // is 1e-10 away from 0.5, far outside it, and is treated as different.
    sql("INSERT INTO categories (id, person_id, name, flow_type_group, scope, split_ratio) VALUES "
        "(10, 1, 'Vaste lasten', 'outflow', 'shared', 0.1 + 0.2), (11, 1, 'Precies', 'outflow', 'personal', "
        "0.5000000001), (12, 1, 'Oud', 'outflow', 'personal', 0.5);"
        "UPDATE categories SET deleted_at = datetime('now') WHERE id = 12;");

    // Found: other letter case, doubled and surrounding spaces, a ratio within the machine epsilon. Nothing is
    // written, and the sort order and colour sent are ignored.
    EXPECT_EQ(
        f.call("create_or_get_category",
            create_args(1, "  BOODSCHAPPEN ", "outflow", "personal", "0.5", R"(,"sortOrder":9,"color":"#000000")")),
        ok(seeded_groceries()));
    EXPECT_EQ(
        value(f.call("create_or_get_category", create_args(1, "vaste  LASTEN", "outflow", "shared", "0.3")))["id"], 10);
    EXPECT_TRUE(f.app.events.empty());
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);

    struct Case {
        std::string args;
        std::string answer;
    };
    // A live name in the same group with another scope or ratio is refused rather than returned or
    // duplicated. The message quotes the stored spelling, so asking for "precies" names "Precies".
    const std::vector<Case> refusals = {
        { create_args(1, "precies", "outflow", "personal", "0.5"),
            refused("validation",
                "A category named \"Precies\" already exists in this flow with different scope/split settings.") },
        { create_args(1, "Boodschappen", "outflow", "shared", "0.5"),
            refused("validation",
                "A category named \"Boodschappen\" already exists in this flow with different scope/split settings.") },
        { create_args(1, " \t "), refused("validation", "Category name cannot be empty") },
        { create_args(1, "Nieuw", "outflow", "both"), refused("validation", "Invalid scope: both") },
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(f.call("create_or_get_category", c.args), c.answer);
    }
    // Six starter rows and the three inserted above; neither the matches nor the refusals added
    // one.
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 9);

    // Made anew: the name in another group, a name that exists only archived, a name only another profile has.
    add_second_profile();
    for (const auto& args :
        { create_args(1, "Boodschappen", "inflow"), create_args(1, "oud"), create_args(2, "Huur") }) {
        SCOPED_TRACE(args);
        // The highest id before this loop is 12, so a greater one proves that a new row was made.
        // An existing match would have answered with its own lower id.
        EXPECT_GT(value(f.call("create_or_get_category", args))["id"].get<std::int64_t>(), 12);
    }
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'insert'"), 3);
    EXPECT_EQ(f.app.events.size(), 3u);
}

TEST_F(CategoryCommands, UpdateSetsEveryFieldAsSentAndRecordsBothStates)
{
    // An update replaces the whole set of fields: order and colour are not sent here, so the
    // starter values 2 and #c4452d become null instead of being kept.
    EXPECT_EQ(f.call("update_category",
                  R"({"id":2,"name":"  Eten ","flowTypeGroup":"outflow","scope":"shared","splitRatio":1})"),
        ok(category_text({ { "id", 2 }, { "name", "Eten" }, { "scope", "shared" } })));
    EXPECT_EQ(event_names(), ONE_CHANGE);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'categories' AND record_id = 2 AND action = "
                    "'update' AND person_id IS NULL"),
        1);
    // These two queries have no condition and expect a single audit row, so they must run before
    // the second update below. Unlike an insert, an update records the complete category text on
    // both sides.
    EXPECT_EQ(f.query<std::string>("SELECT old_values FROM audit_log"), seeded_groceries());
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log"),
        category_text({ { "id", 2 }, { "name", "Eten" }, { "scope", "shared" } }));

    // A blank colour is kept blank: no default colour is drawn on update.
    auto updated = value(f.call("update_category",
        R"({"id":2,"name":"Eten","flowTypeGroup":"inflow","scope":"personal","splitRatio":0.25,"sortOrder":4,"color":"  "})"));
    EXPECT_EQ(updated["color"], "  ");
    EXPECT_EQ(updated["sort_order"], 4);
    EXPECT_EQ(updated["flow_type_group"], "inflow");
}

TEST_F(CategoryCommands, UpdateRefusals)
{
    sql("UPDATE categories SET deleted_at = '2025-01-01 00:00:00' WHERE id = 6");
    auto args = [](std::int64_t id, const std::string& name, const std::string& group, const std::string& scope) {
        return nlohmann::json(
            { { "id", id }, { "name", name }, { "flowTypeGroup", group }, { "scope", scope }, { "splitRatio", 0.5 } })
            .dump();
    };
    struct Case {
        std::string args;
        std::string answer;
    };
    // The checks run in the order name, flow type, existence. The first case is wrong in both name
    // and flow type and gets the name's message; id 99 with an invalid scope is reported as not
    // found, since the scope has not been looked at by then. An archived category has a message of
    // its own, apart from an id that does not exist.
    const std::vector<Case> cases = {
        { args(2, "\u3000", "nonsense", "personal"), refused("validation", "Category name cannot be empty") },
        { args(2, "Eten", "savings", "personal"), refused("validation", "Invalid flow type: savings") },
        { args(99, "Eten", "outflow", "nonsense"), refused("not_found", "Category 99 not found") },
        { args(6, "Sparen", "savings_transfer", "personal"), refused("not_found", "Category 6 not found or deleted") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(f.call("update_category", c.args), c.answer);
    }
    // The scope is only checked by the schema.
    EXPECT_EQ(error_kind(f.call("update_category", args(2, "Eten", "outflow", "Shared"))), "database");
    // The name Eten was sent in four of the refused calls, so its absence from the full list,
    // archived rows included, shows that no part of them was stored.
    EXPECT_EQ(f.call("list_all_categories", R"({"personId":1})").find("Eten"), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CategoryCommands, DeleteRemovesAnUnusedCategoryOutrightAndArchivesAUsedOne)
{
    // Sets up one category per outcome: 3 is used by a transaction, 4 by a budget, and 5 just by
    // an alert, which does not count as use.
    add_account();
    add_transaction(3, 1);
    sql("INSERT INTO budgets (person_id, category_id, year, month, planned_amount) VALUES (1, 4, 2025, 3, 100);"
        "INSERT INTO alerts (category_id) VALUES (5);");

    // Unused (its alert goes with it), twice over, and an id that never existed: each time an audit row and the event.
    for (auto id : { 5, 5, 77 }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(f.call("delete_category", nlohmann::json({ { "id", id } }).dump()), ok("null"));
    }
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE id = 5"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM alerts"), 0);
    // Three rows: two for id 5, whose second delete found nothing to remove, and one for 77.
    // Neither old nor new values are recorded for an outright delete, which sets these rows apart
    // from the archiving below.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'categories' AND action = 'delete' "
                    "AND old_values IS NULL AND new_values IS NULL AND person_id IS NULL AND record_id IN (5, 77)"),
        3);

    // Used by a transaction or by a budget: archived, with the row before as the old value.
    for (auto id : { 3, 4 }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(f.call("delete_category", nlohmann::json({ { "id", id } }).dump()), ok("null"));
        EXPECT_EQ(
            count("SELECT count(*) FROM categories WHERE id = " + std::to_string(id) + " AND deleted_at IS NOT NULL"),
            1);
    }
    // The recorded state was taken before archiving: its deleted_at is still null, although the
    // row in the table now has a date.
    EXPECT_EQ(f.query<std::string>("SELECT old_values FROM audit_log WHERE record_id = 3"),
        category_text(
            { { "id", 3 }, { "name", "Huur" }, { "split_ratio", 0.5 }, { "sort_order", 3 }, { "color", "#e0a52a" } }));
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE record_id = 4 AND new_values IS NULL AND old_values LIKE "
                    "'{\"id\":4,%'"),
        1);
    // Of six starter categories, 5 is gone and 3 and 4 are archived: three are live and five
    // remain in the full list. In sort order the entry at index 2 is category 3.
    EXPECT_EQ(value(f.call("list_categories", R"({"personId":1})")).size(), 3u);
    auto all = value(f.call("list_all_categories", R"({"personId":1})"));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_TRUE(all[2]["deleted_at"].is_string());
    EXPECT_EQ(f.app.events.size(), 5u);

    // Archiving again finds nothing live to archive.
    EXPECT_EQ(f.call("delete_category", R"({"id":3})"), refused("not_found", "Category 3 not found"));
    // Three outright deletes and two archivings gave five events and five audit rows. The refused
    // third call for category 3 adds to neither, whereas repeating an outright delete did.
    EXPECT_EQ(f.app.events.size(), 5u);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 5);
}

TEST_F(CategoryCommands, DeletingACategoryThatOnlySplitsUseFailsOnTheForeignKeysAndChangesNothing)
{
    add_account();
    add_transaction(2, 1);
    // The transaction itself is filed under 2, so category 5 is named by a split alone. Splits do
    // not count as use when choosing between deleting and archiving, so the outright delete is
    // tried and the split's foreign key refuses it.
    sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (1, 2, 400), (1, 5, 600)");
    EXPECT_EQ(f.call("delete_category", R"({"id":5})"), refused("database", "FOREIGN KEY constraint failed"));
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE id = 5 AND deleted_at IS NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CategoryCommands, ValidateCategoryForFlowAcceptsOnlyALiveCategoryOfTheProfileAndItsGroup)
{
    add_second_profile();
    sql("INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (20, 2, 'Van een ander', 'outflow');"
        "UPDATE categories SET deleted_at = datetime('now') WHERE id = 3;");
    struct Case {
        std::int64_t category;
        std::optional<std::string_view> flow_type;
        std::string message; // empty: accepted
    };
    // Without a flow type the group is not compared, so 6 passes whatever its group is. With one,
    // the text must equal the category's group exactly, letter case included. An archived
    // category, one of another profile and an unknown id get the same message, so the answer does
    // not tell them apart.
    const std::vector<Case> cases = {
        { 2, "outflow", "" },
        { 2, std::nullopt, "" },
        { 6, std::nullopt, "" },
        { 2, "inflow", "Category 2 (outflow) does not match the flow type (inflow)" },
        { 2, "Outflow", "Category 2 (outflow) does not match the flow type (Outflow)" },
        { 3, "outflow", "Category 3 is not an active category in this profile" },
        { 20, "outflow", "Category 20 is not an active category in this profile" },
        { 99, std::nullopt, "Category 99 is not an active category in this profile" },
    };
    // The service function is called directly and needs a connection, so the test takes the lock
    // itself. The rows are seeded before this point, and no command is dispatched while the lock
    // is held.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        auto checked = category_service::validate_category_for_flow(lock->connection(), 1, c.category, c.flow_type);
        if (c.message.empty()) {
            EXPECT_TRUE(checked) << checked.error().debug_text();
            continue;
        }
        // The assertion ends the test when a case was wrongly accepted, so that error() is not
        // read from a result that has none.
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), AppError::validation(c.message));
    }
    // Flow types are matched as exact text: the trailing space in the second call is enough to
    // make the same word invalid.
    EXPECT_TRUE(category_service::is_valid_flow_type("debt_payment"));
    EXPECT_FALSE(category_service::is_valid_flow_type("debt_payment "));
}

class CategoryMerge : public CategoryCommands {
protected:
    // Source 2 (Boodschappen) and target 3 (Huur), both of profile 1, with something of every kind filed under
    // the source.
    void SetUp() override
    {
        // The profile and the account come first because the transactions and budgets below refer
        // to them through foreign keys.
        add_second_profile();
        add_account();
        add_transaction(2, 1);
        // Filed under category 4 but split over 2 and 4, so a merge of 2 has to move the split
        // while the transaction keeps its category.
        add_transaction(4, 2);
        // Budgets cover three situations: in March both source (100) and target (30) have a row,
        // in April the source alone has one (50), and profile 2 has its own April row (7) on the
        // target.
        sql("INSERT INTO budgets (person_id, category_id, year, month, planned_amount, is_locked) VALUES "
            "(1, 2, 2025, 3, 100, 0), (1, 2, 2025, 4, 50, 0), (1, 3, 2025, 3, 30, 0), (2, 3, 2025, 4, 7, 0);"
            "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (2, 2, 400), (2, 4, 600);"
            "INSERT INTO import_mappings (counterparty_pattern, category_id, person_id) VALUES ('AH', 2, 1);"
            "INSERT INTO recurring_items (person_id, name, flow_type, category_id, amount, start_date) "
            "VALUES (1, 'Box', 'outflow', 2, 2500, '2025-01-01');"
            "INSERT INTO debts (person_id, name, original_amount, current_balance, start_date, category_id) "
            "VALUES (1, 'Lening', 1000, 500, '2024-01-01', 2);"
            "INSERT INTO savings_goals (person_id, name, target_amount, category_id) VALUES (1, 'Fiets', 90000, 2);"
            "INSERT INTO periodic_commitments (person_id, name, category_id, amount, period, start_date) "
            "VALUES (1, 'Verzekering', 2, 12000, 'yearly', '2025-01-01');"
            "INSERT INTO alerts (category_id) VALUES (2);");
    }

    // Every row that points at a category, so that a refused merge can be shown to have changed nothing.
    std::string references()
    {
        // The lock lives until the function returns, so the text is complete and the lock given up
        // before the test dispatches its next command.
        auto lock = f.state().lock();
        EXPECT_TRUE(lock);
        // One short text per row, such as b1/3:2=100/0 for profile 1's unlocked March budget of
        // 100 on category 2. Amount and lock state are included so that an added amount shows, and
        // the category ids at the end reveal a removed source.
        auto rows = db::query_all(lock->connection(),
            "SELECT 't' || id || ':' || category_id FROM transactions UNION ALL "
            "SELECT 'b' || person_id || '/' || month || ':' || category_id || '=' || planned_amount || '/' || "
            "is_locked "
            "FROM budgets UNION ALL SELECT 's' || id || ':' || category_id FROM transaction_splits UNION ALL "
            "SELECT 'm:' || category_id FROM import_mappings UNION ALL SELECT 'r:' || category_id FROM recurring_items "
            "UNION ALL SELECT 'd:' || category_id FROM debts UNION ALL SELECT 'g:' || category_id FROM savings_goals "
            "UNION ALL SELECT 'p:' || category_id FROM periodic_commitments UNION ALL "
            "SELECT 'a:' || category_id FROM alerts UNION ALL SELECT 'c' || id FROM categories",
            [](db::Row& row) { return row.get<std::string>(0); });
        EXPECT_TRUE(rows);
        std::string joined;
        for (const auto& row : *rows)
            joined += row + " ";
        return joined;
    }
};

TEST_F(CategoryMerge, MovesEverythingToTheTargetAddsBudgetsOfTheSameMonthAndRemovesTheSource)
{
    EXPECT_EQ(f.call("merge_categories", R"({"sourceId":2,"targetId":3})"), ok("null"));
    EXPECT_EQ(event_names(), ONE_CHANGE);

    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE id = 2"), 0);
    EXPECT_EQ(count("SELECT category_id FROM transactions WHERE id = 1"), 3);
    EXPECT_EQ(count("SELECT category_id FROM transactions WHERE id = 2"), 4);
    // The set-up put one row in each of these tables, under the source, so a count of one under
    // the target means it was moved and neither lost nor doubled.
    for (const char* table :
        { "import_mappings", "recurring_items", "debts", "savings_goals", "periodic_commitments" }) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table + " WHERE category_id = 3"), 1);
    }
    EXPECT_EQ(count("SELECT count(*) FROM transaction_splits WHERE category_id = 3 AND amount = 400"), 1);
    // The source's alert is removed, not moved: nothing is left in the table, under the target
    // either.
    EXPECT_EQ(count("SELECT count(*) FROM alerts"), 0);

    // March: 100 added to the target's 30. April: the source row moves; profile 2's target row of April is another
    // profile's and stays as it was.
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    auto budgets = db::query_all(lock->connection(),
        "SELECT person_id || '/' || month || ':' || category_id || '=' || planned_amount || '/' || is_locked "
        "FROM budgets ORDER BY person_id, month",
        [](db::Row& row) { return row.get<std::string>(0); });
    ASSERT_TRUE(budgets);
    // 1/3:3=130/0 is March, 100 + 30 in the target's row; 1/4:3=50/0 is the source's April row
    // under its new category. The exact list also rules out a leftover second row for March.
    EXPECT_EQ(*budgets, (std::vector<std::string> { "1/3:3=130/0", "1/4:3=50/0", "2/4:3=7/0" }));

    auto audit = db::query_all(lock->connection(),
        "SELECT table_name || '|' || record_id || '|' || action || '|' || coalesce(old_values, 'none') || '|' || "
        "new_values || '|' || coalesce(person_id, 'none') FROM audit_log",
        [](db::Row& row) { return row.get<std::string>(0); });
    ASSERT_TRUE(audit);
    // The whole merge leaves one audit row, a delete of the source whose new values describe the
    // merge. The rows it re-pointed get none of their own.
    EXPECT_EQ(*audit,
        (std::vector<std::string> {
            R"(categories|2|delete|none|{"action":"merge","source_id":2,"target_id":3}|none)" }));
}

TEST_F(CategoryMerge, RefusalsChangeNothing)
{
    sql("INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (20, 2, 'Boodschappen', 'outflow')");
    // Taken after category 20 is inserted, because the text lists the categories too and would
    // otherwise differ from the start.
    std::string before = references();
    struct Case {
        std::string args;
        std::string answer;
    };
    // Category 20 belongs to profile 2, and the mismatch is refused in both directions, the shared
    // name notwithstanding. A target that does not exist has no check of its own: the foreign key
    // refuses it once rows are pointed at 99.
    const std::vector<Case> cases = {
        { R"({"sourceId":2,"targetId":2})", refused("validation", "Cannot merge a category into itself") },
        { R"({"sourceId":2,"targetId":20})", refused("validation", "Cannot merge categories of different profiles") },
        { R"({"sourceId":20,"targetId":2})", refused("validation", "Cannot merge categories of different profiles") },
        { R"({"sourceId":2,"targetId":99})", refused("database", "FOREIGN KEY constraint failed") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(f.call("merge_categories", c.args), c.answer);
        EXPECT_EQ(references(), before);
    }

    // Staged import rows are not re-pointed, so the final delete is refused and every earlier step rolled back.
    sql("INSERT INTO import_staging (batch_id, suggested_category_id) VALUES ('b-1', 2)");
    EXPECT_EQ(f.call("merge_categories", R"({"sourceId":2,"targetId":3})"),
        refused("database", "FOREIGN KEY constraint failed"));
    EXPECT_EQ(references(), before);

    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CategoryMerge, ALockedMonthOfEitherCategoryRefusesTheMergeAndNamesTheFirst)
{
    // February planned 25,00 under the target and 80,00 under the source; what is locked varies per case.
    sql("INSERT INTO budgets (person_id, category_id, year, month, planned_amount) VALUES "
        "(1, 3, 2025, 2, 2500), (1, 2, 2025, 2, 8000), (1, 4, 2025, 1, 10), (1, 4, 2024, 11, 10);");
    struct Case {
        const char* name;
        const char* lock;
        std::optional<const char*> first_locked;
    };
    // The merging case has to stay last, since the loop ends there and the source no longer exists
    // afterwards. In the case with two locked months, March and April, the earlier one is named.
    const Case cases[] = {
        { "February locked", "UPDATE budgets SET is_locked = 1 WHERE year = 2025 AND month = 2", "2025-02" },
        // A month is locked by any of its rows, a row of a third category included.
        { "April locked through the source's row only",
            "UPDATE budgets SET is_locked = 1 WHERE person_id = 1 AND category_id = 2 AND month = 4", "2025-04" },
        { "March locked through the target's row only",
            "UPDATE budgets SET is_locked = 1 WHERE person_id = 1 AND category_id = 3 AND month = 3", "2025-03" },
        { "the earliest of several", "UPDATE budgets SET is_locked = 1 WHERE year = 2025 AND month IN (3, 4)",
            "2025-03" },
        // Locked months in which neither category plans anything do not matter.
        { "locked months the merge does not touch", "UPDATE budgets SET is_locked = 1 WHERE category_id = 4",
            std::nullopt },
    };
    std::string unlocked = references();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's lock first, so that each case sees its own locks and no
        // others.
        sql("UPDATE budgets SET is_locked = 0");
        sql(c.lock);
        // Read after the lock is set, because the text holds the lock state; a refused merge must
        // leave that untouched as well.
        std::string before = references();
        auto answer = f.call("merge_categories", R"({"sourceId":2,"targetId":3})");
        if (!c.first_locked) {
            EXPECT_EQ(answer, ok("null"));
            break;
        }
        EXPECT_EQ(answer,
            refused("validation", std::string("Cannot merge: the budget for ") + *c.first_locked + " is locked",
                "merge_month_locked"));
        EXPECT_EQ(references(), before);
        EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    }
    // The case that merged: February's 25,00 and 80,00 are now one budget of 105,00.
    EXPECT_EQ(count("SELECT planned_amount FROM budgets WHERE person_id = 1 AND category_id = 3 AND month = 2"), 10500);
    EXPECT_NE(references(), unlocked);
}

TEST_F(CategoryMerge, ASourceThatIsGoneStillMergesWithItsAuditRowAndEvent)
{
    // A missing source is accepted where a missing target is not: no row points at 99, so there is
    // nothing to move or remove, and no foreign key is broken.
    EXPECT_EQ(f.call("merge_categories", R"({"sourceId":99,"targetId":3})"), ok("null"));
    EXPECT_EQ(event_names(), ONE_CHANGE);
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log WHERE record_id = 99"),
        R"({"action":"merge","source_id":99,"target_id":3})");
    // Archived categories and categories of other flow groups merge as well.
    sql("UPDATE categories SET deleted_at = datetime('now') WHERE id = 1");
    EXPECT_EQ(f.call("merge_categories", R"({"sourceId":1,"targetId":3})"), ok("null"));
}

TEST_F(CategoryCommands, TheChecksBeforeAndAfterTheLockAnswerALostSessionDifferently)
{
    // Both calls below are also invalid because they name the same id twice, so the error that
    // comes back tells which check ran first. The copy compares its profiles before the session is
    // needed; the merge compares its categories after, so the lost session is reported instead.
    f.lose_session();
    EXPECT_EQ(f.call("copy_categories_from_profile", R"({"sourcePersonId":1,"targetPersonId":1})"),
        refused("validation", "Cannot copy categories to the same profile"));
    EXPECT_EQ(error_kind(f.call("merge_categories", R"({"sourceId":2,"targetId":2})")), "session_lost");
}

TEST_F(CategoryCommands, CopyInsertsTheLiveCategoriesAsStoredEveryTimeWithoutAuditRows)
{
    add_second_profile();
    // Leaves five live categories and gives one of them no colour, no order and an unusual scope
    // and ratio, so that a copy which filled in defaults would show a difference.
    sql("UPDATE categories SET deleted_at = datetime('now') WHERE id = 6;"
        "UPDATE categories SET color = NULL, sort_order = NULL, scope = 'shared', split_ratio = 0.7 WHERE id = 4;");

    auto copy = [&] { return f.call("copy_categories_from_profile", R"({"sourcePersonId":1,"targetPersonId":2})"); };
    EXPECT_EQ(copy(), ok("5"));
    // The copies get new ids, so those are taken out before the lists are compared; the remaining
    // members and the order of the entries must be equal.
    auto strip_ids = [&](std::int64_t person) {
        auto list = value(f.call("list_all_categories", nlohmann::json({ { "personId", person } }).dump()));
        for (auto& category : list)
            category.erase("id");
        return list;
    };
    auto source = strip_ids(1);
    // Category 6 has the highest sort order, so it is the last entry of the full list. The
    // category without an order moved to the front and does not change that.
    source.erase(source.end() - 1); // the archived one
    EXPECT_EQ(strip_ids(2), source);
    // Creating a category would have drawn a colour from the palette and given the next order
    // number; the copy keeps both null.
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE person_id = 2 AND name = 'Abonnementen' AND color IS NULL "
                    "AND sort_order IS NULL"),
        1);

    // Nothing is skipped: a second copy doubles the list. Nothing that points at the categories comes along.
    EXPECT_EQ(copy(), ok("5"));
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE person_id = 2"), 10);
    EXPECT_EQ(count("SELECT count(*) FROM categories WHERE person_id = 1"), 6);
    EXPECT_EQ(count("SELECT count(*) FROM audit_log"), 0);
    // One event for each copy, not one for each category copied.
    EXPECT_EQ(f.app.events.size(), 2u);

    // An empty source copies nothing and still tells the page.
    sql("INSERT INTO persons (id, name) VALUES (3, 'Leeg')");
    // Profile 3 was just added and has no categories. The answer is the number copied, here 0, and
    // it is not a refusal.
    EXPECT_EQ(f.call("copy_categories_from_profile", R"({"sourcePersonId":3,"targetPersonId":1})"), ok("0"));
    EXPECT_EQ(f.app.events.size(), 3u);
}

TEST_F(CategoryCommands, CopyRefusalsCopyNothing)
{
    EXPECT_EQ(f.call("copy_categories_from_profile", R"({"sourcePersonId":1,"targetPersonId":1})"),
        refused("validation", "Cannot copy categories to the same profile"));
    // A target profile that does not exist: the first insert is refused and the copy rolled back.
    EXPECT_EQ(f.call("copy_categories_from_profile", R"({"sourcePersonId":1,"targetPersonId":42})"),
        refused("database", "FOREIGN KEY constraint failed"));
    // The failed copy has no rows left in the table, for the missing profile or for any other.
    EXPECT_EQ(count("SELECT count(*) FROM categories"), 6);
    EXPECT_TRUE(f.app.events.empty());
}

}
