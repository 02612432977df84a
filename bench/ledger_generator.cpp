#include "ledger_generator.hpp"

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/transaction.hpp"
#include "repositories/account_repo.hpp"
#include "repositories/category_repo.hpp"
#include "repositories/tag_repo.hpp"
#include "repositories/transaction_repo.hpp"
#include "services/person_service.hpp"
#include "services/transaction_service.hpp"

namespace bench {

namespace {

struct StarterCategory {
    const char* name;
    const char* group;
};

constexpr std::array<StarterCategory, 14> CATEGORIES = { {
    { "Salary", "inflow" },
    { "Side income", "inflow" },
    { "Groceries", "outflow" },
    { "Rent", "outflow" },
    { "Subscriptions", "outflow" },
    { "Transport", "outflow" },
    { "Dining out", "outflow" },
    { "Utilities", "outflow" },
    { "Insurance", "outflow" },
    { "Clothing", "outflow" },
    { "Savings", "savings_transfer" },
    { "Mortgage", "debt_payment" },
    { "Student loan", "debt_payment" },
    { "Own transfers", "internal_transfer" },
} };

constexpr std::array<const char*, 12> COUNTERPARTIES = { "Albert Heijn", "Jumbo", "NS Reizen", "Eneco", "Vitens",
    "Ziggo", "Bol.com", "HEMA", "Shell", "Werkgever BV", "Zilveren Kruis", "Gemeente" };

struct Profile {
    std::int64_t id;
    std::vector<std::int64_t> accounts;
    std::vector<std::pair<std::int64_t, std::string>> categories; // id and flow group
    std::vector<std::int64_t> tags;
};

Result<Profile> make_profile(db::Connection& c, std::int64_t person_id)
{
    Profile profile { .id = person_id };
    std::int64_t order = 100;
    for (const auto& category : CATEGORIES) {
        auto id = TRY(category_repo::insert_category(
            c, person_id, category.name, category.group, "personal", 0.5, order++, std::string("#4f6849")));
        profile.categories.emplace_back(id, category.group);
    }
    for (const char* name : { "holiday", "work", "kids", "gift" })
        profile.tags.push_back(TRY(tag_repo::insert_tag(c, name, std::nullopt, person_id)));
    return profile;
}

std::int64_t pick_category(const Profile& profile, std::string_view group, std::mt19937& random)
{
    std::vector<std::int64_t> fitting;
    for (const auto& [id, g] : profile.categories)
        if (g == group)
            fitting.push_back(id);
    return fitting[random() % fitting.size()];
}

const char* pick_flow(std::mt19937& random, bool& refund)
{
    refund = false;
    auto roll = random() % 100;
    if (roll < 12)
        return "inflow";
    if (roll < 16)
        return "savings_transfer";
    if (roll < 19)
        return "debt_payment";
    if (roll < 22)
        return "internal_transfer";
    refund = roll < 25;
    return "outflow";
}

}

Result<void> generate_ledger(db::Connection& connection, const LedgerShape& shape)
{
    // Creating a profile is a write of its own; the bulk rows then go in one transaction.
    auto second = TRY(person_service::create_person(connection, "Partner"));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        std::array<Profile, 2> profiles = { TRY(make_profile(c, 1)), TRY(make_profile(c, second.id)) };

        auto joint = TRY(account_repo::insert_account(c, 1, "Joint", "ING", "current"));
        TRY(account_repo::insert_viewer_link(c, second.id, joint, true));
        profiles[0].accounts = { joint, TRY(account_repo::insert_account(c, 1, "Savings", "ING", "savings")) };
        profiles[1].accounts = { joint, TRY(account_repo::insert_account(c, second.id, "Own", "Rabobank", "current")),
            TRY(account_repo::insert_account(c, second.id, "Deposit", "Rabobank", "savings")) };

        std::mt19937 random(shape.seed);
        const int days = shape.years * 365;
        for (std::int64_t n = 0; n < shape.transactions; ++n) {
            const Profile& profile = profiles[shape.all_to_first_profile ? 0 : n % 2];
            bool refund = false;
            std::string flow = pick_flow(random, refund);
            int day_index = static_cast<int>(n * days / shape.transactions);
            int year = shape.first_year + day_index / 365;
            int month = 1 + (day_index % 365) / 31 % 12;
            int day = 1 + static_cast<int>(random() % 28);
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);

            auto account_index = random() % profile.accounts.size();
            auto account = profile.accounts[account_index];
            std::optional<std::int64_t> destination;
            if (flow == "internal_transfer")
                destination = profile.accounts[(account_index + 1) % profile.accounts.size()];

            auto category = pick_category(profile, flow, random);
            std::int64_t amount = 100 + static_cast<std::int64_t>(random() % 25'000);
            auto effective = TRY(transaction_service::compute_effective_date(c, date, flow));
            auto id = TRY(transaction_repo::insert_transaction(c,
                NewTransaction { .person_id = profile.id,
                    .account_id = account,
                    .destination_account_id = destination,
                    .date = date,
                    .effective_date = effective,
                    .flow_type = flow,
                    .category_id = category,
                    .amount = amount,
                    .description = std::string("Payment ") + std::to_string(n),
                    .counterparty = std::string(COUNTERPARTIES[random() % COUNTERPARTIES.size()]),
                    .is_refund = refund }));

            if (flow == "outflow" && random() % 10 == 0) {
                auto part = amount / 3;
                TRY(db::execute(c,
                    "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (?1, ?2, ?3), "
                    "(?1, ?4, ?5)",
                    id, category, part, pick_category(profile, "outflow", random), amount - part));
            }
            if (random() % 8 == 0)
                TRY(tag_repo::add_transaction_tag(c, id, profile.tags[random() % profile.tags.size()]));
        }
        return {};
    });
}

}
