// Writes DIR/corvanest.db holding the benchmark ledger (100,000 transactions unless told otherwise), as the
// application would find it in its data folder. Usage: tarnovelle-make-ledger DIR [TRANSACTIONS]

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db/database.hpp"
#include "ledger_generator.hpp"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tarnovelle-make-ledger DIR [TRANSACTIONS]\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    auto connection = db::open(dir / "corvanest.db");
    if (!connection) {
        std::fprintf(stderr, "%s\n", connection.error().c_str());
        return 1;
    }
    if (auto seeded = db::seed_defaults(*connection); !seeded) {
        std::fprintf(stderr, "%s\n", seeded.error().c_str());
        return 1;
    }
    bench::LedgerShape shape;
    if (argc == 3)
        shape.transactions = std::atoll(argv[2]);
    if (auto generated = bench::generate_ledger(*connection, shape); !generated) {
        std::fprintf(stderr, "%s\n", std::string(generated.error().message()).c_str());
        return 1;
    }
    return 0;
}
