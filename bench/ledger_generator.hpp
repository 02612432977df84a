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

// Fills a freshly seeded database with a realistic household ledger through the real repositories: two
// profiles, four accounts (one shared), categories of every flow type, and transactions spread over the years
// with about one in ten split, tags on some, refunds and internal transfers.
[[nodiscard]] Result<void> generate_ledger(db::Connection& connection, const LedgerShape& shape);

}
