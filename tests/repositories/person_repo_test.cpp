/*
 * Runs the person look-ups and the primary-profile helpers against a fresh TestDb, which already
 * holds a profile with id 1. Each test adds its own rows by SQL and reads the outcome back through
 * person_repo.
 */
#include "repositories/person_repo.hpp"

#include <gtest/gtest.h>

#include "support/test_db.hpp"

namespace {

// The two look-ups that other areas use and that no profile command answers directly.
TEST(PersonRepo, StartYearLookUpTellsNoYearFromNoProfile)
{
    TestDb db;
    auto& c = db.connection();
    ASSERT_TRUE(c.execute_batch("INSERT INTO persons (id, name, planning_start_year) VALUES (2, 'B', 2024)"));
    EXPECT_EQ(person_repo::get_planning_start_year(c, 1).value(), std::nullopt);
    EXPECT_EQ(person_repo::get_planning_start_year(c, 2).value(), std::optional<std::int32_t>(2024));
    // A missing profile fails the outer result, while profile 1 above succeeds with an empty
    // optional; callers must check both levels.
    auto missing = person_repo::get_planning_start_year(c, 3);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
    EXPECT_EQ(missing.error().kind_name(), "database");
}

TEST(PersonRepo, PrimaryHelpersPromoteTheLowestId)
{
    TestDb db;
    auto& c = db.connection();
    // The update also clears the flag on profile 1, so no primary is left. Ids 4 and 3 go in out
    // of order, and promotion must pick 1 from 1, 3 and 4.
    ASSERT_TRUE(c.execute_batch("INSERT INTO persons (id, name) VALUES (4, 'D'), (3, 'C');"
                                "UPDATE persons SET is_primary = 0"));
    EXPECT_FALSE(person_repo::count_primary_persons(c).value());
    ASSERT_TRUE(person_repo::promote_lowest_id_to_primary(c));
    EXPECT_TRUE(person_repo::count_primary_persons(c).value());
    auto persons = person_repo::list_persons(c).value();
    ASSERT_EQ(persons.size(), 3u);
    EXPECT_EQ(persons[0].id, 1);
    EXPECT_TRUE(persons[0].is_primary);
    EXPECT_FALSE(persons[1].is_primary);
    EXPECT_EQ(persons[1].id, 3);
}

}
