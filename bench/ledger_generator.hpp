#pragma once

#include <cstdint>
#include <filesystem>

#include "db/connection.hpp"

namespace bench {

struct LedgerShape {
    std::int64_t transactions = 100'000;
    int first_year = 2016;
    int years = 10;
    std::uint32_t seed = 20261215;
    // Every transaction goes to the first profile (on its two accounts, the joint one among them) instead of
    // alternating between the two, so that everything generated is what that profile lists and exports.
    bool all_to_first_profile = false;
};

// Fills a freshly seeded database with a realistic household ledger, entered through the real commands as a
// household would enter it (every write with its audit row): two profiles, four accounts (one shared), categories
// of every flow type, and transactions spread over the years with about one in ten split, tags on some, refunds,
// internal transfers and counterparties from a few regular ones and a long tail of others.
//
// Entering 100,000 transactions takes a while, so the result is kept in the build folder under a name that holds
// the generator's version and the shape; later calls copy that file into the connection's database instead.
[[nodiscard]] Result<void> generate_ledger(db::Connection& connection, const LedgerShape& shape);

// Bumped whenever what `generate_ledger` makes changes, so that no benchmark reads a file of an older generator.
inline constexpr int LEDGER_GENERATOR_VERSION = 2;

}
