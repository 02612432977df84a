// The command table's types, as the page's generated command types are written from them: every command is
// there once, arguments as the wrapper reads them, results as the writer writes them.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_types.hpp"
#include "commands/content_bytes.hpp"
#include "commands/dispatcher.hpp"
#include "commands/events.hpp"
#include "repositories/tag_repo.hpp"

namespace {

using Json = nlohmann::json;

// Reads the whole catalogue anew for each test that calls it. A failed result is recorded as a
// test failure with its error text; the streamed `error()` is evaluated only when the expectation
// fails, so it is never asked of a result that holds text.
Json catalogue()
{
    auto text = commands::command_types_json();
    EXPECT_TRUE(text.has_value()) << text.error();
    return text ? Json::parse(*text) : Json::object();
}

// Answers a reference into `all`, so the caller must keep the catalogue alive while it uses the
// entry. With duplicate names the first one wins; that each name is there once is checked by a
// test of its own.
const Json& command(const Json& all, std::string_view name)
{
    // Static because the function answers a reference, which must still be valid after a search
    // that found nothing.
    static const Json none;
    for (const auto& entry : all["commands"]) {
        if (entry["name"] == name)
            return entry;
    }
    ADD_FAILURE() << "no command " << name;
    return none;
}

// Searches the described fields of one record type by key. Unlike `command` it answers a copy, and
// an unknown key gives a null value after recording the failure, so a caller that then asks it for
// "type" gets null and its comparison fails too.
Json field(const Json& all, std::string_view record, std::string_view key)
{
    for (const auto& entry : all["types"][std::string(record)]["fields"]) {
        if (entry["key"] == key)
            return entry;
    }
    ADD_FAILURE() << "no field " << key << " in " << record;
    return Json();
}

// The three helpers below build the type notation that the expectations compare with. A named type
// is mentioned by name only; its shape stands once, under "types".
Json ref(std::string_view name)
{
    return { { "type", "ref" }, { "name", name } };
}
Json scalar(std::string_view type)
{
    return { { "type", type } };
}
// Wraps one type in another: `of("nullable", scalar("string"))` is
// {"type":"nullable","of":{"type":"string"}}. For a tuple, `inner` is an array with one type for
// each position.
Json of(std::string_view type, Json inner)
{
    return { { "type", type }, { "of", std::move(inner) } };
}

TEST(CommandTypes, DescribeEveryRegisteredCommandOnce)
{
    Json all = catalogue();
    std::vector<std::string> described;
    for (const auto& entry : all["commands"])
        described.push_back(entry["name"]);
    std::vector<std::string> registered(commands::command_names().begin(), commands::command_names().end());
    // Comparing the two lists whole catches a missing command, a repeated one and a different
    // order alike.
    EXPECT_EQ(described, registered);
}

// The page keeps the answers of reads in its cache: a command that writes must never be marked as one.
TEST(CommandTypes, OnlyCommandsThatChangeNothingAreMarkedAsReads)
{
    struct Case {
        std::string_view command;
        bool reads;
    };
    // A sample from both sides, not the full table: a new command is not checked here until it
    // gets a row.
    const std::vector<Case> cases = {
        { "get_settings", true },
        { "list_transactions", true },
        { "check_import_start_year", true },
        { "get_staged_rows", true },
        { "update_setting", false },
        { "set_staged_rows", false },
        { "run_recurring_catchup", false },
        { "pick_folder", false },
        { "export_budgets_json_to_file", false },
    };
    Json all = catalogue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(command(all, c.command)["reads"], c.reads);
    }
}

TEST(CommandTypes, ListEveryEventWithItsKind)
{
    Json all = catalogue();
    // A fatal check, since `back()` below needs a list that is not empty.
    ASSERT_EQ(all["events"].size(), EVENTS.size());
    // Only the two ends are compared in full, one for each kind here, so an event added before the
    // first or after the last changes these lines.
    EXPECT_EQ(all["events"][0], Json({ { "name", "accounts:changed" }, { "kind", "change" } }));
    EXPECT_EQ(all["events"].back(), Json({ { "name", "window:open-link" }, { "kind", "shell" } }));
}

TEST(CommandTypes, ResultsAreTheShapesTheWriterWrites)
{
    struct Case {
        std::string_view command;
        Json result;
    };
    const std::vector<Case> cases = {
        { "delete_tag", scalar("null") },
        { "get_db_path", scalar("string") },
        { "pick_folder", of("nullable", scalar("string")) },
        { "copy_budgets_forward", scalar("integer") },
        { "list_transactions", of("list", ref("Transaction")) },
        { "check_import_start_year", of("nullable", ref("StartYearCheck")) },
        { "preview_budgets_forward", of("tuple", Json::array({ scalar("integer"), scalar("integer") })) },
        { "get_document_bytes", ref("ContentBytes") },
        { "batch_transaction_tags", ref("TagsById") },
        { "update_document", ref("DocumentWithTags") },
        { "get_settings", ref("SettingsValues") },
    };
    Json all = catalogue();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        EXPECT_EQ(command(all, c.command)["result"], c.result);
    }
    // An alias has a type of its own instead of fields, so the commands above refer to it by name
    // and its shape is pinned here.
    EXPECT_EQ(all["types"]["ContentBytes"], Json({ { "kind", "alias" }, { "type", of("list", scalar("integer")) } }));
    EXPECT_EQ(all["types"]["TagsById"], Json({ { "kind", "alias" }, { "type", of("keyed", of("list", ref("Tag"))) } }));
    EXPECT_EQ(field(all, "SettingsValues", "values")["type"], of("keyed", scalar("string")));
    EXPECT_EQ(field(all, "Transaction", "destination_account_id")["type"], of("nullable", scalar("integer")));
    EXPECT_EQ(field(all, "CatchupBlockedItem", "reason")["type"], ref("CatchupBlockedReason"));
    // An enumeration is described by its texts, compared as an array, so their order counts as
    // well.
    EXPECT_EQ(all["types"]["CatchupBlockedReason"]["values"],
        Json({ "no_account", "invalid_category", "account_unusable", "invalid_start_date", "invalid_end_date" }));
}

TEST(CommandTypes, ArgumentsAreTheKeysTheWrapperReads)
{
    Json all = catalogue();
    // A command without arguments has null here, not a reference to an empty record.
    EXPECT_EQ(command(all, "get_settings")["args"], Json());
    EXPECT_EQ(command(all, "list_budgets")["args"], ref("PersonYearMonthArgs"));
    EXPECT_EQ(all["types"]["PersonYearMonthArgs"]["fields"],
        Json::parse(R"([{"key":"personId","type":{"type":"integer"},"optional":false},
            {"key":"year","type":{"type":"integer"},"optional":false},
            {"key":"month","type":{"type":"integer"},"optional":false}])"));

    struct Case {
        std::string_view record;
        std::string_view key;
        Json type;
        // Whether the key may be left out, which is separate from whether its type admits null:
        // `color` allows both, while the `is_refund` of a new transaction may be missing but is
        // typed as a plain boolean.
        bool optional;
    };
    const std::vector<Case> cases = {
        // An optional argument may be left out or sent as null.
        { "NewTagArgs", "color", of("nullable", scalar("string")), true },
        { "CreateTransactionCmd", "destination_account_id", of("nullable", scalar("integer")), true },
        // A flag of a nested record that is false when left out.
        { "CreateTransactionCmd", "is_refund", scalar("boolean"), true },
        { "StagedRowPatch", "is_refund", scalar("boolean"), false },
        { "TransactionSplitsArgs", "splits", of("list", ref("SplitInput")), false },
        { "NewDocumentArgs", "bytes", ref("ContentBytes"), false },
        { "UpdateTransactionCmd", "id", scalar("integer"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record) + "." + std::string(c.key));
        Json entry = field(all, c.record, c.key);
        EXPECT_EQ(entry["type"], c.type);
        EXPECT_EQ(entry["optional"], c.optional);
    }
    // The update carries no profile: the transaction is found by its id.
    for (const auto& entry : all["types"]["UpdateTransactionCmd"]["fields"])
        EXPECT_NE(entry["key"], "person_id");
}

TEST(CommandTypes, TheHandWrittenWritersWriteTheShapesTheyState)
{
    // The integer key 7 has to become the text "7", as JSON objects only have text keys, and the
    // absent color is written as null instead of being dropped.
    TagsById tags { { { 7, { Tag { { { .name = "x", .color = std::nullopt }, 1 }, 1 } } } } };
    EXPECT_EQ(to_json_text(tags), R"({"7":[{"id":1,"name":"x","color":null}]})");
    // The bytes go out as a list of plain numbers; 0 and 255 are the ends of a byte's range, so a
    // signed reading would show up as -1.
    EXPECT_EQ(to_json_text(commands::ContentBytes { { 0, 7, 255 } }), "[0,7,255]");
}

// Two records that differ only in the type of `id` and are described under the same name below, to
// provoke a clash.
struct First {
    std::int64_t id;
};
struct Second {
    std::string id;
};

}

// A template can only be specialized in a namespace that encloses it, so the unnamed namespace is
// closed for these two and opened again after them.
template <> struct record::Description<First> {
    static constexpr std::string_view name = "Same";
    static constexpr auto fields = std::make_tuple(required("id", &First::id));
};
template <> struct record::Description<Second> {
    static constexpr std::string_view name = "Same";
    static constexpr auto fields = std::make_tuple(required("id", &Second::id));
};

namespace {

TEST(CommandTypes, TwoDifferentTypesUnderOneNameAreRefused)
{
    commands::TypeCatalog catalog;
    catalog.add_command("first", commands::Effect::Writes, commands::TypeCatalog::Json(), catalog.written<First>());
    // The same type used by a second command is no clash; the check after it proves this before
    // the real conflict is added, so the later error can only come from `Second`.
    catalog.add_command("again", commands::Effect::Writes, commands::TypeCatalog::Json(), catalog.written<First>());
    ASSERT_TRUE(catalog.text().has_value());
    catalog.add_command("second", commands::Effect::Writes, commands::TypeCatalog::Json(), catalog.written<Second>());
    // The conflict is read from `text()`, which gives an error in place of the catalogue once both
    // shapes are in it.
    auto text = catalog.text();
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "two different types are described as Same");
}

}
