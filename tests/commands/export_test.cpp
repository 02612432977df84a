/*
 * Exports transactions and budgets through the dispatcher and compares what lands on disk,
 * character for character where the format matters. The save dialog is answered by a preset path,
 * so a test sets that path, calls a command and reads the one output file back. A second fixture
 * adds thousands of rows, and a recording file system takes the place of the usual one to measure
 * the writes or refuse one. The last tests call the service's cell and file name functions without
 * a database.
 */
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "files/file_system.hpp"
#include "services/export_service.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"
#include "support/transaction_text.hpp"

namespace {

using nlohmann::json;

// Profile 1 has three transactions: a split outflow, a late salary booked in February for March, and one whose
// category was archived. Profile 2 has one of its own.
class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts exercise the CSV rules: =Eten and -BEA start like formulas, the description
        // has a comma, the memo has quotes, and '''quoted' in SQL is a text that already begins
        // with an apostrophe. Transaction 1 splits 1005 into 1000 and 5. Profile 1 is not inserted
        // here, so the dispatcher's fixture has to provide it.
        f.exec(R"(
            INSERT INTO persons (id, name) VALUES (2, 'Sam');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (101, 1, '=Eten', 'outflow');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (102, 1, 'Salaris', 'inflow');
            INSERT INTO categories (id, person_id, name, flow_type_group, deleted_at)
                VALUES (103, 1, 'Oud', 'outflow', datetime('now'));
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (201, 2, 'Zijn', 'outflow');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
                description, counter_account, mutation_type, memo)
                VALUES (1, 1, 1, '2024-03-05', '2024-03-01', 'outflow', 101, 1005, 'Boodschappen, week 10', 'NL01',
                    '-BEA', 'Zeg "hoi"');
            INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (1, 101, 1000), (1, 103, 5);
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
                description) VALUES (2, 1, 1, '2024-02-27', '2024-03-01', 'inflow', 102, 100, '''quoted');
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
                VALUES (3, 1, 1, '2024-04-02', '2024-04-01', 'outflow', 103, 250000);
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
                VALUES (4, 2, 1, '2024-03-06', '2024-03-01', 'outflow', 201, 7);
            INSERT INTO budgets (id, person_id, category_id, year, month, planned_amount) VALUES (1, 1, 101, 2024, 3, 40000);
        )");
        f.app.save_path = dir / "out.file";
    }

    std::string call(const std::string& name, const json& arguments) { return f.call(name, arguments.dump()); }

    // Read in binary, so line ends compare exactly. A file that does not exist reads as an empty
    // text, which is why the tests that expect no output ask the file system instead.
    std::string written()
    {
        std::ifstream in(dir / "out.file", std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static std::string ok_path(const std::string& path) { return json { { "ok", true }, { "value", path } }.dump(); }

    TempDir dir;
    DispatchFixture f;
};

TEST_F(Exports, TransactionsCsvHasOneRecordPerAllocation)
{
    std::string path = (dir / "out.file").string();
    // March is chosen by effective date: the salary dated 2024-02-27 is in, while transaction 3
    // appears only in the export without a scope. Transaction 1 gives a record for each part,
    // 10.00 and 0.05, with its other fields repeated.
    EXPECT_EQ(call("export_transactions_csv_to_file", { { "personId", 1 }, { "year", 2024 }, { "month", 3 } }),
        ok_path(path));
    // The archived category keeps its name, and 'quoted gets no second apostrophe.
    EXPECT_EQ(written(),
        "Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n"
        "2024-03-05,outflow,'=Eten,10.00,\"Boodschappen, week 10\",NL01,'-BEA,\"Zeg \"\"hoi\"\"\"\n"
        "2024-03-05,outflow,Oud,0.05,\"Boodschappen, week 10\",NL01,'-BEA,\"Zeg \"\"hoi\"\"\"\n"
        "2024-02-27,inflow,Salaris,1.00,'quoted,,,\n");

    EXPECT_EQ(call("export_transactions_csv_to_file", { { "personId", 1 } }), ok_path(path));
    EXPECT_NE(written().find("2024-04-02,outflow,Oud,2500.00,,,,\n"), std::string::npos);
    // A profile without transactions still gets a file with the header, which replaces the longer
    // one before it.
    EXPECT_EQ(call("export_transactions_csv_to_file", { { "personId", 3 } }), ok_path(path));
    EXPECT_EQ(written(), "Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n");
}

TEST_F(Exports, CsvWritesARefundNegativeSoAMonthSumsToItsNet)
{
    // One purchase, one plain refund and one refund in two parts, so the sign has to reach the
    // parts as well: 600 and 400 become -6.00 and -4.00.
    f.exec(R"(
        INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
            description, is_refund)
            VALUES (10, 1, 1, '2024-06-03', '2024-06-01', 'outflow', 101, 8990, 'Schoenen', 0),
                   (11, 1, 1, '2024-06-10', '2024-06-01', 'outflow', 101, 3495, 'Retour schoenen', 1),
                   (12, 1, 1, '2024-06-12', '2024-06-01', 'outflow', 101, 1000, 'Retour gesplitst', 1);
        INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (12, 101, 600), (12, 103, 400);
    )");
    ASSERT_EQ(call("export_transactions_csv_to_file", { { "personId", 1 }, { "year", 2024 }, { "month", 6 } }),
        ok_path((dir / "out.file").string()));
    std::string csv = written();
    EXPECT_EQ(csv,
        "Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n"
        "2024-06-12,outflow,'=Eten,-6.00,Retour gesplitst,,,\n"
        "2024-06-12,outflow,Oud,-4.00,Retour gesplitst,,,\n"
        "2024-06-10,outflow,'=Eten,-34.95,Retour schoenen,,,\n"
        "2024-06-03,outflow,'=Eten,89.90,Schoenen,,,\n");

    // The sum of the Amount column is the net spending of the month.
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    double total = 0;
    while (std::getline(lines, line)) {
        // After three rounds this is the index just past the third comma, where Amount starts; for
        // the first record the steps are 11, 19, 26. Searching for commas is enough because no
        // date, type or category here holds one.
        std::size_t third = 0;
        for (int comma = 0; comma < 3; ++comma)
            third = line.find(',', third) + 1;
        total += std::stod(line.substr(third, line.find(',', third) - third));
    }
    // -6.00 - 4.00 - 34.95 + 89.90 is 44.95; sums of doubles need the tolerance.
    EXPECT_NEAR(total, (8990 - 3495 - 1000) / 100.0, 1e-9);
}

// A cell that starts like a formula gets its apostrophe inside the quotes when it must be quoted too; texts that
// are neither are written as they are, an absent text as an empty field.
TEST_F(Exports, CsvCellsAreGuardedAndQuotedTogether)
{
    // The guard is applied first and the quoting around it. A carriage return counts both as a
    // formula start and as a character that forces quotes. Two quotes alone become six, each
    // doubled within an outer pair.
    const std::pair<const char*, const char*> cells[] = {
        { "=SUM(A1,B1)", "\"'=SUM(A1,B1)\"" },
        { "-\"min\"", "\"'-\"\"min\"\"\"" },
        { "\rregel", "\"'\rregel\"" },
        { "@x", "'@x" },
        { "a,\"b\"\nc", "\"a,\"\"b\"\"\nc\"" },
        { "\"\"", "\"\"\"\"\"\"" },
        { "gewoon", "gewoon" },
        { "", "" },
    };
    for (const auto& [text, field] : cells) {
        SCOPED_TRACE(testing::PrintToString(text));
        {
            // The lock lives in its own block, because the export below takes it too and must find
            // it free.
            auto lock = f.state().lock();
            ASSERT_TRUE(lock);
            ASSERT_TRUE(db::execute(lock->connection(), "DELETE FROM transactions WHERE id = 20"));
            // Bound as a parameter, so quotes and control characters need no escaping in the SQL,
            // and used for three columns at once. The memo is NULL and gives the empty last field.
            ASSERT_TRUE(db::execute(lock->connection(),
                "INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, "
                "amount, description, counter_account, mutation_type, memo) VALUES (20, 1, 1, '2024-07-01', "
                "'2024-07-01', 'outflow', 101, 1, ?1, ?1, ?1, NULL)",
                std::string_view(text)));
        }
        ASSERT_EQ(call("export_transactions_csv_to_file", { { "personId", 1 }, { "year", 2024 }, { "month", 7 } }),
            ok_path((dir / "out.file").string()));
        std::string f3 = std::string(field) + "," + field + "," + field;
        EXPECT_EQ(written(),
            "Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n2024-07-01,outflow,'=Eten,0.01,"
                + f3 + ",\n");
    }
}

TEST_F(Exports, TransactionsJsonIsIndentedByTwoSpaces)
{
    ASSERT_EQ(json::parse(call("export_transactions_json_to_file", { { "personId", 2 } }))["ok"], true);
    // The stored row as the commands write it, then its allocations, laid out as JSON is with two spaces.
    auto row = nlohmann::ordered_json::parse(stored_transaction_text({ .id = 4,
        .person_id = 2,
        .date = "2024-03-06",
        .effective_date = "2024-03-01",
        .category_id = 201,
        .amount = 7 }));
    // A transaction without splits has one allocation: its own category with the full amount.
    row["allocations"]
        = nlohmann::ordered_json::array({ nlohmann::ordered_json { { "category_id", 201 }, { "amount", 7 } } });
    EXPECT_EQ(written(), nlohmann::ordered_json::array({ row }).dump(2));
    EXPECT_NE(written().find("\n  {\n    \"id\": 4,\n    \"person_id\": 2,\n"), std::string::npos) << written();
    ASSERT_EQ(json::parse(call(
                  "export_transactions_json_to_file", { { "personId", 1 }, { "year", 2024 }, { "month", 3 } }))["ok"],
        true);
    auto split = json::parse(written())[0];
    EXPECT_EQ(split["has_splits"], true);
    EXPECT_NE(written().find("    \"split_category_ids\": [\n      101,\n      103\n    ],\n    \"allocations\": [\n"),
        std::string::npos);
    EXPECT_EQ(
        split["allocations"], json::parse(R"([{"category_id":101,"amount":1000},{"category_id":103,"amount":5}])"));
    ASSERT_EQ(json::parse(call("export_transactions_json_to_file", { { "personId", 3 } }))["ok"], true);
    EXPECT_EQ(written(), "[]");
}

TEST_F(Exports, BudgetsJsonOfOneMonth)
{
    ASSERT_EQ(
        json::parse(call("export_budgets_json_to_file", { { "personId", 1 }, { "year", 2024 }, { "month", 3 } }))["ok"],
        true);
    EXPECT_EQ(written(),
        "[\n  {\n    \"id\": 1,\n    \"person_id\": 1,\n    \"category_id\": 101,\n    \"year\": 2024,\n"
        "    \"month\": 3,\n    \"planned_amount\": 40000,\n    \"is_locked\": false\n  }\n]");
    ASSERT_EQ(
        json::parse(call("export_budgets_json_to_file", { { "personId", 1 }, { "year", 2024 }, { "month", 4 } }))["ok"],
        true);
    EXPECT_EQ(written(), "[]");
}

TEST_F(Exports, CancelScopeAndSessionErrors)
{
    f.app.save_path.reset();
    f.lose_session();
    // A cancelled dialog answers null before the lock is ever taken.
    EXPECT_EQ(call("export_transactions_csv_to_file", { { "personId", 1 } }), R"({"ok":true,"value":null})");
    // With a path chosen, the same call gets as far as the lock and reports the lost session.
    f.app.save_path = dir / "out.file";
    EXPECT_EQ(call("export_transactions_csv_to_file", { { "personId", 1 } }), session_lost());
}

TEST_F(Exports, HalfAScopeIsRefusedAfterTheDialog)
{
    // Year without month, then month without year. SetUp has preset a path, so the refusal comes
    // even though a file was chosen, and that file must not appear.
    for (const json& arguments :
        { json { { "personId", 1 }, { "year", 2024 } }, json { { "personId", 1 }, { "month", 3 } } }) {
        SCOPED_TRACE(arguments.dump());
        EXPECT_EQ(call("export_transactions_json_to_file", arguments),
            refused("validation", "Export scope must be a full month (year AND month) or all transactions (neither)."));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.file"));
}

TEST_F(Exports, TextThatIsNotUtf8CannotBeWrittenAsJson)
{
    // The byte FF never occurs in UTF-8, and the cast stores it as text without a check. The
    // database accepts the row; the failure appears only when the memo is turned into JSON.
    f.exec("UPDATE transactions SET memo = CAST(X'4FFF' AS TEXT) WHERE id = 4");
    auto answer = json::parse(call("export_transactions_json_to_file", { { "personId", 2 } }));
    EXPECT_EQ(answer["error"]["kind"], "validation");
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Serialization error: ")) << answer;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.file"));
}

// The operating system's file system, with the size of every write kept, and, once `fail_write` is set, that write
// (counted from 1) refused as a full disk refuses it.
class WriteRecordingFileSystem final : public files::FileSystem {
public:
    std::vector<std::size_t> writes;
    std::optional<std::size_t> fail_write;

    int create_new(const std::filesystem::path& path, mode_t mode) override { return real().create_new(path, mode); }
    ssize_t write(int file, std::span<const std::uint8_t> bytes) override
    {
        // Recorded before the check below, so the length of the list is the number of this write,
        // counted from 1, and a refused write is recorded too.
        writes.push_back(bytes.size());
        if (fail_write && writes.size() == *fail_write) {
            // Follows the contract of the system call: -1 with the reason in errno, from which the
            // command's message gets its text.
            errno = ENOSPC;
            return -1;
        }
        return real().write(file, bytes);
    }
    ssize_t copy_range(int source, int target, std::size_t size) override
    {
        return real().copy_range(source, target, size);
    }
    int sync_file(int file) override { return real().sync_file(file); }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return real().rename(from, to);
    }
    int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return real().rename_without_replacing(from, to);
    }
    int link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return real().link(from, to);
    }
    int sync_folder(const std::filesystem::path& folder) override { return real().sync_folder(folder); }

private:
    // Has the name of the base's function and hides it, so the call has to be qualified; without
    // that it would call itself.
    static files::FileSystem& real() { return files::FileSystem::real(); }
};

// A profile with 4,000 more transactions of long descriptions, one in four split in two: each export of it is
// several pieces long.
class LargeExports : public Exports {
protected:
    void SetUp() override
    {
        Exports::SetUp();
        // Ids run from 101 to 4100. Dates repeat after 1500 rows, so the order within a day
        // depends on the id. The 400 letters make the rows long enough to fill several pieces
        // together. Ids divisible by 4, 1000 of them, are split into amount - 1 and 1, which add
        // up to the whole.
        f.exec(R"(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
                description, memo)
            SELECT 100 + i, 1, 1, date('2020-01-01', '+' || (i % 1500) || ' days'),
                date('2020-01-01', '+' || (i % 1500) || ' days', 'start of month'), 'outflow', 101, 1000 + i,
                'Payment ' || i || ' ' || printf('%.400c', 'x'), 'memo, "' || i || '"' FROM n;
            INSERT INTO transaction_splits (transaction_id, category_id, amount)
            SELECT id, 101, amount - 1 FROM transactions WHERE id >= 100 AND id % 4 = 0
            UNION ALL SELECT id, 102, 1 FROM transactions WHERE id >= 100 AND id % 4 = 0;
        )");
    }

    // The ids of profile 1's transactions in the order the exports write them.
    std::vector<std::int64_t> ids_newest_first()
    {
        std::vector<std::int64_t> ids;
        // f.texts answers strings, so the ids are cast to text and parsed back. Ordering by id
        // after date settles the rows that share a day.
        for (const std::string& id :
            f.texts("SELECT CAST(id AS TEXT) FROM transactions WHERE person_id = 1 ORDER BY date DESC, id DESC"))
            ids.push_back(std::stoll(id));
        return ids;
    }
};

// The file is written as the rows are read, a piece at a time, and holds every transaction in its order.
TEST_F(LargeExports, AreWrittenPieceByPieceAndHoldEveryTransactionInOrder)
{
    auto ids = ids_newest_first();
    ASSERT_EQ(ids.size(), 4003u);
    for (const char* command : { "export_transactions_csv_to_file", "export_transactions_json_to_file" }) {
        SCOPED_TRACE(command);
        WriteRecordingFileSystem system;
        {
            files::FileSystemInUse in_use(system);
            EXPECT_EQ(call(command, { { "personId", 1 } }), ok_path((dir / "out.file").string()));
        }
        std::string content = written();
        EXPECT_GT(system.writes.size(), 2u);
        std::size_t total = 0;
        for (std::size_t size : system.writes) {
            // A write may overrun the piece size by at most 64 KiB, however long the export is.
            // Together with the count above, this rules out a single write of the whole text.
            EXPECT_LE(size, export_service::EXPORT_PIECE_BYTES + 64 * 1024);
            total += size;
        }
        EXPECT_EQ(total, content.size());
        std::vector<std::int64_t> exported;
        // The CSV has no id column, so only the JSON is compared id by id; the CSV is checked by
        // its number of lines.
        if (std::string_view(command).find("json") != std::string_view::npos) {
            for (const auto& record : json::parse(content))
                exported.push_back(record["id"].get<std::int64_t>());
            EXPECT_EQ(exported, ids);
            continue;
        }
        // One record for each of a transaction's allocations: 4,003 transactions, 1,001 of them in two parts.
        std::size_t lines = 0;
        // Counting line ends counts records, as none of these texts holds a line break: 1 + 4003 +
        // 1001 = 5005.
        for (char c : content)
            lines += c == '\n' ? 1 : 0;
        EXPECT_EQ(lines, 1u + 4003u + 1001u);
        EXPECT_TRUE(content.starts_with("Date,Type,Category,Amount,Description,Counter account,Mutation type,Memo\n"));
    }
}

// A write that fails halfway leaves the file that was there as it was and no half file beside it.
TEST_F(LargeExports, ThatCannotBeWrittenWholeLeaveTheEarlierFileAsItWas)
{
    for (const char* command : { "export_transactions_csv_to_file", "export_transactions_json_to_file" }) {
        SCOPED_TRACE(command);
        {
            // The unnamed stream closes at the end of the statement, so the earlier content is in
            // the file before the export starts.
            std::ofstream(dir / "out.file", std::ios::binary) << "an earlier export\n";
        }
        WriteRecordingFileSystem system;
        // The second write, so one piece has already gone out when the failure comes and there is
        // a half file to clear away.
        system.fail_write = 2;
        {
            files::FileSystemInUse in_use(system);
            EXPECT_EQ(call(command, { { "personId", 1 } }),
                refused("validation", "Could not save the file: No space left on device"));
        }
        EXPECT_EQ(written(), "an earlier export\n");
        // A leftover under another name would not show in out.file, so the whole folder is listed.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { "out.file" });
    }
}

// Amounts are written from their cents exactly as the cents divided by 100 print with two decimals, for amounts of
// every size and sign.
TEST(ExportCells, AmountsAreTheCentsWithTwoDecimals)
{
    // Amounts just below, at and just above this bound are tried: 10^14 cents, which is
    // 1000000000000.00.
    const std::int64_t exact_below = 100'000'000'000'000;
    const std::int64_t cents[] = { 0, 1, -1, 5, 10, 99, 100, 101, -100, 123456, -987654321, 4'503'599'627'370'495,
        exact_below - 1, exact_below, exact_below + 1, -(exact_below - 1), -exact_below, 999'999'999'999'999,
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() };
    for (std::int64_t value : cents) {
        SCOPED_TRACE(value);
        char reference[48];
        // The reference goes through double, so for the largest values it is itself rounded:
        // doubles there lie 16 apart, and the maximum prints as 92233720368547760.00.
        // format_amount has to give that same text.
        std::snprintf(reference, sizeof reference, "%.2f", static_cast<double>(value) / 100.0);
        EXPECT_EQ(export_service::format_amount(value), reference);
    }
    EXPECT_EQ(export_service::format_amount(-123456), "-1234.56");
    EXPECT_EQ(export_service::format_amount(exact_below - 1), "999999999999.99");
}

TEST(ExportCells, FormulaStartsAndNames)
{
    for (const char* risky : { "=1", "+1", "-1", "@x", "\tx", "\rx" })
        EXPECT_EQ(export_service::csv_safe_cell(risky), std::string("'") + risky);
    // Only the first character counts: an = after a space or further on is left alone, and a
    // leading apostrophe gets no second one.
    for (const char* plain : { "", "'x", "a=b", " =x" })
        EXPECT_EQ(export_service::csv_safe_cell(plain), plain);
    EXPECT_EQ(export_service::format_amount(5), "0.05");
    EXPECT_EQ(export_service::format_amount(100), "1.00");
    // The month is padded to two digits, and a year without a month gives the same name ending as
    // a full export.
    EXPECT_EQ(export_service::default_file_name("transactions", "csv", 2024, 3), "transactions_2024-03.csv");
    EXPECT_EQ(export_service::default_file_name("transactions", "csv", 2024, std::nullopt), "transactions_all.csv");
}

}
