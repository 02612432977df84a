/*
 * Builds a household ledger by sending JSON requests through the command dispatcher, and keeps the
 * result as a file that later calls with the same shape copy. On a miss, the caller's connection
 * is lent to a DbState while people, categories, tags, accounts and transactions are entered in
 * that order, since later requests carry ids answered by earlier ones. All random choices come
 * from one seeded generator, so adding, dropping or reordering a draw changes everything drawn
 * after it, and the generator's version must then go up.
 */
#include "ledger_generator.hpp"

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/quiet_app.hpp"
#include "commands/request.hpp"
#include "db/db_state.hpp"
#include "db/migrations.hpp"
#include "db/snapshot_io.hpp"
#include "drop_guard/dropped_paths.hpp"

namespace bench {

namespace {

namespace fs = std::filesystem;

struct StarterCategory {
    const char* name;
    const char* group;
};

// Table order gives the sort order and decides which category a draw lands on. Each group that
// pick_flow can return needs at least one entry here, or pick_category would divide by zero.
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
// Beside the regular shops and payees, a household pays a long tail of others once or a few times.
constexpr std::uint32_t OCCASIONAL_COUNTERPARTIES = 3'000;

// Requests through the one entry point of the commands, as the page sends them.
class Household {
public:
    explicit Household(DbState& state)
        : m_app(std::unexpected(std::string("the ledger generator has no data folder")))
        , m_context { state, m_app, m_dropped }
    {
    }

    Result<nlohmann::json> call(std::string_view command, const nlohmann::json& arguments)
    {
        nlohmann::json request = { { "id", ++m_id }, { "cmd", command }, { "args", arguments } };
        auto answer = commands::handle_request(m_context, request.dump());
        // A missing answer becomes an empty object, which has no "ok" and so ends as a refusal
        // too.
        auto parsed = nlohmann::json::parse(answer.value_or("{}"));
        if (!parsed.value("ok", false))
            return std::unexpected(AppError::validation(std::string(command) + " was refused: " + parsed.dump()));
        return parsed["value"];
    }

    // For commands whose value is an object with a numeric id. If the id is missing, the JSON
    // library throws instead of an error being returned.
    Result<std::int64_t> create(std::string_view command, const nlohmann::json& arguments)
    {
        auto value = TRY(call(command, arguments));
        return value["id"].get<std::int64_t>();
    }

private:
    // Nothing listens to the generator's events and it never opens a dialog.
    QuietApp m_app;
    DroppedPaths m_dropped;
    // Declared after m_app and m_dropped: members are initialised in declaration order, and the
    // constructor hands both to it.
    commands::CommandContext m_context;
    std::int64_t m_id = 0;
};

// make_profile leaves the accounts empty; enter_ledger fills them before the first transaction,
// which picks one modulo their number.
struct Profile {
    std::int64_t id;
    std::vector<std::int64_t> accounts;
    std::vector<std::pair<std::int64_t, std::string>> categories; // id and flow group
    std::vector<std::int64_t> tags;
};

Result<Profile> make_profile(Household& household, std::int64_t person_id)
{
    Profile profile { .id = person_id, .accounts = {}, .categories = {}, .tags = {} };
    // The fourteen categories get sort orders 100 to 113.
    std::int64_t order = 100;
    for (const auto& category : CATEGORIES) {
        auto id = TRY(household.create("create_category",
            { { "personId", person_id }, { "name", category.name }, { "flowTypeGroup", category.group },
                { "scope", "personal" }, { "splitRatio", 0.5 }, { "sortOrder", order++ }, { "color", "#4f6849" } }));
        profile.categories.emplace_back(id, category.group);
    }
    for (const char* name : { "holiday", "work", "kids", "gift" })
        profile.tags.push_back(TRY(household.create("create_tag", { { "name", name }, { "personId", person_id } })));
    return profile;
}

Result<std::int64_t> make_account(
    Household& household, std::int64_t person_id, const char* name, const char* bank, const char* type)
{
    return household.create("create_account",
        { { "personId", person_id }, { "name", name }, { "bankName", bank }, { "accountType", type } });
}

// Picks evenly among the profile's categories of the group. One number is drawn even when a single
// category fits, so the sequence advances equally for each group.
std::int64_t pick_category(const Profile& profile, std::string_view group, std::mt19937& random)
{
    std::vector<std::int64_t> fitting;
    for (const auto& [id, g] : profile.categories)
        if (g == group)
            fitting.push_back(id);
    return fitting[random() % fitting.size()];
}

// Maps one roll of 0 to 99 to a flow: 12 % inflow, 4 % savings, 3 % debt, 3 % internal and 78 %
// outflow. Rolls 22 to 24 are outflows marked as refunds, so 23 is a refund and 25 a plain
// expense.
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

// Seven in ten come from the regular list, the rest from "Winkel 0" to "Winkel 2999". Both paths
// take two draws.
std::string pick_counterparty(std::mt19937& random)
{
    if (random() % 10 < 7)
        return COUNTERPARTIES[random() % COUNTERPARTIES.size()];
    return "Winkel " + std::to_string(random() % OCCASIONAL_COUNTERPARTIES);
}

Result<void> enter_ledger(DbState& state, const LedgerShape& shape)
{
    Household household(state);
    // Person 1 is used below without being created, so the database must already hold it.
    auto second = TRY(household.create("create_person", { { "name", "Partner" } }));
    std::array<Profile, 2> profiles = { TRY(make_profile(household, 1)), TRY(make_profile(household, second)) };

    auto joint = TRY(make_account(household, 1, "Joint", "ING", "current"));
    TRY(household.call(
        "link_account_to_profile", { { "personId", second }, { "accountId", joint }, { "includeInBudget", true } }));
    // The joint account stands first in both lists, and both hold at least two accounts, which
    // internal transfers rely on.
    profiles[0].accounts = { joint, TRY(make_account(household, 1, "Savings", "ING", "savings")) };
    profiles[1].accounts = { joint, TRY(make_account(household, second, "Own", "Rabobank", "current")),
        TRY(make_account(household, second, "Deposit", "Rabobank", "savings")) };

    // The standard fixes this engine's sequence, and the draws are reduced with %, so a seed gives
    // the same numbers with any standard library; the standard distributions do not promise that.
    std::mt19937 random(shape.seed);
    const int days = shape.years * 365;
    for (std::int64_t n = 0; n < shape.transactions; ++n) {
        const Profile& profile = profiles[shape.all_to_first_profile ? 0 : n % 2];
        bool refund = false;
        std::string flow = pick_flow(random, refund);
        // Spreads the transactions evenly over the days, in 64-bit arithmetic. With 100,000 over
        // 3,650 days, n = 50,000 gives day 1,825, the start of 2021, and the last one gives day
        // 3,649, in December 2025.
        int day_index = static_cast<int>(n * days / shape.transactions);
        int year = shape.first_year + day_index / 365;
        // Months are blocks of 31 days, the last one 24: day 364 of a year gives 364 / 31 = 11, so
        // month 12.
        int month = 1 + (day_index % 365) / 31 % 12;
        // Drawn apart from day_index and at most 28, so the date exists in any month. Dates
        // therefore rise by month, not within one.
        int day = 1 + static_cast<int>(random() % 28);
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);

        auto account_index = random() % profile.accounts.size();
        nlohmann::json destination = nullptr;
        // The next account in the list, wrapping round, so it differs from the source. Other flows
        // send null.
        if (flow == "internal_transfer")
            destination = profile.accounts[(account_index + 1) % profile.accounts.size()];
        auto category = pick_category(profile, flow, random);
        std::int64_t amount = 100 + static_cast<std::int64_t>(random() % 25'000);
        // This command takes its fields inside a "cmd" object with snake_case keys, unlike the
        // others here. Braced lists are evaluated left to right, so the counterparty is drawn
        // after the amount.
        auto id = TRY(household.create("create_transaction",
            { { "cmd",
                { { "person_id", profile.id }, { "account_id", profile.accounts[account_index] },
                    { "destination_account_id", destination }, { "date", date }, { "flow_type", flow },
                    { "category_id", category }, { "amount", amount },
                    { "description", "Payment " + std::to_string(n) }, { "counterparty", pick_counterparty(random) },
                    { "is_refund", refund }, { "allow_before_start", true } } } }));

        if (flow == "outflow" && random() % 10 == 0) {
            // The division rounds down and the second part takes the remainder, so the parts add
            // up exactly: 100 becomes 33 and 67. The second category may turn out the same as the
            // first.
            auto part = amount / 3;
            nlohmann::json splits
                = nlohmann::json::array({ { { "category_id", category }, { "amount", part }, { "note", nullptr } },
                    { { "category_id", pick_category(profile, "outflow", random) }, { "amount", amount - part },
                        { "note", nullptr } } });
            TRY(household.call("set_transaction_splits",
                { { "personId", profile.id }, { "transactionId", id }, { "splits", splits } }));
        }
        if (random() % 8 == 0)
            TRY(household.call("set_transaction_tags",
                { { "transactionId", id },
                    { "tagIds", nlohmann::json::array({ profile.tags[random() % profile.tags.size()] }) } }));
    }
    return {};
}

// Holds all fields of the shape. A field added to LedgerShape must be added here as well, or two
// different ledgers would share one file.
fs::path cached_file(const LedgerShape& shape)
{
    // The schema's version is in the name too: a file kept from before a migration lacks what the migration made.
    char name[128];
    std::snprintf(name, sizeof name, "ledger-v%d-s%lld-%lld-%d-%d-%u-%s.db", LEDGER_GENERATOR_VERSION,
        static_cast<long long>(db::LATEST_SCHEMA_VERSION), static_cast<long long>(shape.transactions), shape.first_year,
        shape.years, shape.seed, shape.all_to_first_profile ? "one" : "both");
    return fs::path(TARNOVELLE_BENCH_CACHE) / name;
}

Result<void> copy_from_cache(db::Connection& connection, const fs::path& cached)
{
    // Read-only, so copying leaves the kept file as it is for later runs.
    auto source = db::Connection::open(cached, db::OpenMode::ReadOnly);
    if (!source)
        return std::unexpected(AppError::database(source.error()));
    TRY(db::copy_database(*source, connection));
    // The copy lands in the write-ahead log; the benchmarks read a database whose pages are in its file.
    return connection.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
}

// Enters the ledger on the connection, with commits not waiting for the disk: the file is a benchmark's input, made
// again when lost. The connection goes back to its durable setting afterwards.
Result<void> enter_on(db::Connection& connection, const LedgerShape& shape)
{
    TRY(connection.execute_batch("PRAGMA synchronous=OFF;"));
    DbState state(std::move(connection));
    // Not wrapped in TRY: after a refused request the connection must still go back to the caller
    // with its setting restored, before the error is returned.
    auto entered = enter_ledger(state, shape);
    auto lock = TRY(state.lock());
    // Taken back under the lock, before state is destroyed at the end of the function.
    connection = std::move(lock.connection());
    TRY(connection.execute_batch("PRAGMA synchronous=FULL;"));
    return entered;
}

}

Result<void> generate_ledger(db::Connection& connection, const LedgerShape& shape)
{
    auto cached = cached_file(shape);
    std::error_code error;
    // With an error code, exists does not throw; a failed lookup counts as a missing file and the
    // ledger is entered anew.
    if (fs::exists(cached, error))
        return copy_from_cache(connection, cached);

    std::fprintf(stderr, "Entering %lld transactions through the commands (kept in %s)...\n",
        static_cast<long long>(shape.transactions), cached.c_str());
    // Fills the caller's own database, so nothing has to be copied back after the file is written.
    TRY(enter_on(connection, shape));
    fs::create_directories(cached.parent_path(), error);
    auto partial = cached;
    // The process id keeps two programs that generate the same shape at once from writing to one
    // file.
    partial += ".partial-" + std::to_string(getpid());
    // VACUUM INTO refuses a target that already has content, such as one left by an earlier
    // process with the same id.
    fs::remove(partial, error);
    // A copy that is cut short never appears under the cached name.
    TRY(db::execute(connection, "VACUUM INTO ?1", partial.native()));
    // Within one folder the rename replaces the name in a single step, so a reader finds either no
    // file or a whole one.
    fs::rename(partial, cached, error);
    if (error)
        return std::unexpected(AppError::database(1, "Cannot keep the generated ledger: " + error.message()));
    return {};
}

}
