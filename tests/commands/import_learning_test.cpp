/*
 * Exercises what committing an import writes into import_mappings. Generated ING lines go through
 * parse_csv, SQL then gives each staged row a category and confirms it, and commit_import books
 * them. The mapping table is read back in id order, so a changed category shows in its old place
 * and an added mapping at the end. Commands, seeding and checks share the fixture's one database,
 * which fixes the order: stage, confirm, commit, then compare.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/ing_csv.hpp"

namespace {

using nlohmann::json;

// Called with a date, counterparty, Af or Bij, an amount and optionally notes; a call without
// notes, as in this file, gets these.
const IngLine ing_line { .default_notes = "Pas 004" };

// What the owner's commit learns: account 1 is shared by the owner (profile 1) and profile 2, which has a
// category of its own to receive the rows under.
class ImportLearning : public ::testing::Test {
protected:
    void SetUp() override
    {
        f.exec(SAM_AND_SHOPPING_CATEGORIES);
        f.exec(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (201, 2, 'Eten', 'outflow');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Gezamenlijk', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (2, 1);
        )");
    }

    // Stages one outflow per counterparty, each with an amount of its own, and confirms each under its category.
    std::string stage(const std::vector<std::pair<std::string, int>>& rows)
    {
        // The header carries no line end of its own, so every row below is added with a newline in
        // front.
        std::string file = ING_HEADER;
        // The amount is the position plus one in euros: rows 0 and 2 of the Aldi case become
        // "1,00" and "3,00", two separate payments to one counterparty.
        for (std::size_t n = 0; n < rows.size(); ++n)
            file += "\n" + ing_line("20240115", rows[n].first, "Af", std::to_string(n + 1) + ",00");
        std::string batch
            = answer_value(f.call("parse_csv", json { { "personId", 1 }, { "csvContent", file } }.dump()))["batch_id"];
        // Read as text because the ids are pasted back into SQL. The id order is what pairs each
        // staged row with the entry of rows at the same position.
        auto ids = f.texts("SELECT CAST(id AS TEXT) FROM import_staging WHERE batch_id = '" + batch + "' ORDER BY id");
        EXPECT_EQ(ids.size(), rows.size());
        // ASSERT cannot be used in a function that returns a value, so a wrong row count is only
        // recorded above; bounding by both sizes keeps the loop inside both lists.
        for (std::size_t n = 0; n < ids.size() && n < rows.size(); ++n)
            f.exec("UPDATE import_staging SET suggested_category_id = " + std::to_string(rows[n].second)
                + ", is_confirmed = 1 WHERE id = " + ids[n]);
        return batch;
    }

    std::string commit(const std::string& batch)
    {
        return f.call("commit_import",
            json { { "batchId", batch }, { "personId", 1 }, { "accountId", 1 }, { "skipBeforeStart", false } }.dump());
    }

    // Every mapping in id order as profile:pattern:category, the pattern as SQL writes a value.
    std::vector<std::string> mappings()
    {
        // Without quote() a NULL pattern would turn the whole joined text into NULL. It also
        // writes a blob as X'..', so bytes and text of equal content can be told apart.
        return f.texts("SELECT person_id || ':' || quote(counterparty_pattern) || ':' || category_id FROM "
                       "import_mappings ORDER BY id");
    }

    DispatchFixture f;
};

TEST_F(ImportLearning, UpdatesTheOwnersMappingOfTheExactPatternOrAddsOne)
{
    // Both spell the same visible word: composed holds é as one code point (two bytes), decomposed
    // an e followed by a combining accent (three bytes).
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    // The mappings member is a VALUES list of id, person, pattern and category, empty for none;
    // learned is the whole table after the commit, in the form mappings() gives.
    struct Case {
        std::string name;
        std::string mappings;
        std::vector<std::pair<std::string, int>> rows;
        std::vector<std::string> learned;
    };
    // In the Aldi, Plus, Aldi case the first row adds Aldi under 101 and the third moves that same
    // mapping to 104, so Aldi still comes before Plus in id order.
    const std::vector<Case> cases = {
        { "the owner's mapping of the pattern takes the category", "(10, 1, 'Jumbo', 101)", { { "Jumbo", 104 } },
            { "1:'Jumbo':104" } },
        { "of two mappings of one pattern, the first", "(10, 1, 'Jumbo', 101), (11, 1, 'Jumbo', 101)",
            { { "Jumbo", 104 } }, { "1:'Jumbo':104", "1:'Jumbo':101" } },
        { "another profile's pattern is not the owner's", "(10, 2, 'Lidl', 201)", { { "Lidl", 104 } },
            { "2:'Lidl':201", "1:'Lidl':104" } },
        { "learned earlier in the commit, the last row's category stays", "",
            { { "Aldi", 101 }, { "Plus", 101 }, { "Aldi", 104 } }, { "1:'Aldi':104", "1:'Plus':101" } },
        { "learned from the trimmed counterparty", "(10, 1, 'Dirk', 101)", { { "  Dirk  ", 104 } },
            { "1:'Dirk':104" } },
        { "every byte counts: space, letter case, composed letters",
            "(10, 1, 'Jumbo ', 101), (11, 1, 'jumbo', 101), (12, 1, '" + decomposed + "', 101)",
            { { "Jumbo", 104 }, { composed, 104 } },
            { "1:'Jumbo ':101", "1:'jumbo':101", "1:'" + decomposed + "':101", "1:'Jumbo':104",
                "1:'" + composed + "':104" } },
        { "a pattern stored as bytes is not the text", "(10, 1, CAST('Jumbo' AS BLOB), 101)", { { "Jumbo", 104 } },
            { "1:X'4A756D626F':101", "1:'Jumbo':104" } },
        { "a mapping without a pattern is left alone", "(10, 1, NULL, 101)", { { "Jumbo", 104 } },
            { "1:NULL:101", "1:'Jumbo':104" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases stage the same Jumbo payment of 1,00 on the same day; one left in the
        // ledger would make the next case's row a duplicate.
        f.exec("DELETE FROM transactions; DELETE FROM import_mappings;");
        std::string batch = stage(c.rows);
        // After staging, which reads only text patterns, and before the commit that is to find them.
        if (!c.mappings.empty())
            f.exec(
                "INSERT INTO import_mappings (id, person_id, counterparty_pattern, category_id) VALUES " + c.mappings);
        ASSERT_EQ(imported_of(commit(batch)), static_cast<std::int64_t>(c.rows.size()));
        EXPECT_EQ(mappings(), c.learned);
    }
}

// Hundreds of new counterparties in one commit each become one mapping; committed again under another category,
// each of those mappings moves and none is added.
TEST_F(ImportLearning, ManyNewCounterpartiesAreLearnedOnceAndMovedLater)
{
    std::vector<std::pair<std::string, int>> rows;
    // Even numbers go to 101 and odd ones to 104, which gives 150 mappings each.
    for (int n = 0; n < 300; ++n)
        rows.emplace_back("Winkel " + std::to_string(n), n % 2 == 0 ? 101 : 104);
    ASSERT_EQ(imported_of(commit(stage(rows))), 300);
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(DISTINCT counterparty_pattern) FROM import_mappings WHERE "
                                    "person_id = 1 AND counterparty_pattern LIKE 'Winkel %'"),
        300);
    EXPECT_EQ(
        f.query<std::int64_t>("SELECT COUNT(*) FROM import_mappings WHERE person_id = 1 AND category_id = 101"), 150);

    // The second round stages the very same lines, so their hashes must no longer be found in the
    // ledger. A suffix is added rather than NULL set, because a transaction without a hash is
    // matched by amount and date instead.
    f.exec("UPDATE transactions SET import_hash = import_hash || '-earlier'");
    for (auto& row : rows)
        row.second = row.second == 101 ? 104 : 101;
    ASSERT_EQ(imported_of(commit(stage(rows))), 300);
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM import_mappings"), 300);
    // "Winkel " is seven characters, so substr from 8 leaves the number. The even ones began under
    // 101 and must now all be under 104.
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM import_mappings WHERE person_id = 1 AND category_id = 104 "
                                    "AND CAST(substr(counterparty_pattern, 8) AS INTEGER) % 2 = 0"),
        150);
    // The linked profile learns nothing.
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM import_mappings WHERE person_id = 2"), 0);
}

}
