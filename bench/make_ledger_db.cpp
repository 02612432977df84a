// Writes DIR/corvanest.db holding the benchmark ledger (100,000 transactions unless told otherwise), as the
// application would find it in its data folder. Usage: tarnovelle-make-ledger DIR [TRANSACTIONS]

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/tool_arguments.hpp"
#include "db/database.hpp"
#include "ledger_generator.hpp"

namespace {

constexpr const char* USAGE = "usage: tarnovelle-make-ledger DIR [TRANSACTIONS]\n";

// A count of transactions: decimal digits only, at least one.
std::optional<std::int64_t> parse_count(std::string_view text)
{
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign, so "-5" parses and is stopped by the check on value. "12x"
    // leaves end before the end of the text, and a number too large for 64 bits sets error.
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

}

// Exits with 2 for a wrong command line and with 1 when opening, seeding or generating fails, with
// the reason on stderr.
int main(int argc, char** argv)
{
    if (auto ended = tool_arguments::help_or_unknown_option(argc, argv, "tarnovelle-make-ledger", USAGE))
        return *ended;
    // argc counts the program's name, so 2 means DIR alone and 3 means DIR with a count.
    if (argc < 2 || argc > 3) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    bench::LedgerShape shape;
    if (argc == 3) {
        auto count = parse_count(argv[2]);
        if (!count) {
            std::fprintf(stderr, "tarnovelle-make-ledger: %s is not a number of transactions\n%s", argv[2], USAGE);
            return 2;
        }
        shape.transactions = *count;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    auto connection = db::open(dir / "corvanest.db");
    if (!connection) {
        std::fprintf(stderr, "%s\n", connection.error().c_str());
        return 1;
    }
    // Must come before generate_ledger, which enters data for person 1 without creating that
    // person.
    if (auto seeded = db::seed_defaults(*connection); !seeded) {
        std::fprintf(stderr, "%s\n", seeded.error().c_str());
        return 1;
    }
    // Without a count the shape keeps its defaults, so the ledger kept for the benchmarks of that
    // shape is copied if it exists.
    if (auto generated = bench::generate_ledger(*connection, shape); !generated) {
        std::fprintf(stderr, "%s\n", std::string(generated.error().message()).c_str());
        return 1;
    }
    return 0;
}
