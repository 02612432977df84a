/*
 * Checks how the JSON arguments of a request become C++ values, and the exact text of each
 * refusal. Small functions are put behind commands::wrap and called through run, so a case covers
 * reading the arguments, the call and the answer written back as JSON. Functions that take a
 * connection show that reading comes before the lock, and the card types show how a field left out
 * of a change keeps its stored value. The last tests skip the wrapper and use the record reader
 * and the parsed document directly. The call counters are shared by the tests, so a test that
 * checks one resets it first.
 */
#include "commands/args.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "commands/records.hpp"
#include "commands/wrapper.hpp"
#include "support/dispatch.hpp"

namespace {

// Probe argument records of one key each, and command functions that answer what their wrapper handed them, so
// each case shows how a value was read.
template <class T, commands::FixedString Key> struct Probe {
    T value;
};

}

// The unnamed namespace is closed around each of these specialisations, because a specialisation
// of record::Description has to stand in a namespace that encloses record.
template <class T, commands::FixedString Key> struct record::Description<Probe<T, Key>> {
    static constexpr std::string_view name = "Probe";
    // The kind follows from T: a std::optional value makes the key optional, so {} reads as null
    // for "description", while a plain std::int64_t makes it required, so {} is refused for
    // "personId".
    static constexpr auto fields = std::make_tuple(record::Field<Probe<T, Key>, T> {
        Key.view(), &Probe<T, Key>::value, args::is_optional_argument<T>::value ? Kind::Optional : Kind::Required });
};

namespace {

template <class T, commands::FixedString Key> Result<T> echo(DbState&, Probe<T, Key> probe)
{
    // Handing the value back shows it after conversion: {"splitRatio":1} is an integer in the
    // request and comes back as 1.0 because T is double.
    return probe.value;
}

struct TwoArgs {
    std::string name;
    std::int64_t person_id;
};

}

template <> struct record::Description<TwoArgs> {
    static constexpr std::string_view name = "TwoArgs";
    // The order counts. Arguments are checked in it, and by_fields takes its parameters in the
    // same order.
    static constexpr auto fields
        = std::make_tuple(required("name", &TwoArgs::name), required("personId", &TwoArgs::person_id));
};

namespace {

// Tells whether the function ran at all, which a refusal's text alone would not show.
int two_calls = 0;
Result<std::string> two(DbState&, TwoArgs args)
{
    ++two_calls;
    return args.name + "/" + std::to_string(args.person_id);
}

// One request and its answer: the wrapped function, the whole arguments JSON, and the complete
// answer text, compared character by character.
struct Case {
    commands::Handler handler;
    const char* arguments;
    const char* answer;
};

// The answer of a probe wrapper to a whole request, through the same entry point as every registered command.
std::string run(commands::CommandContext& context, commands::Handler handler, const char* arguments)
{
    // The wrappers share the one command name, so the handler passed along decides which function
    // answers.
    return answer_without_id(commands::handle_request_with(context, request_text("probe", arguments), handler));
}

// The function and the command name are template arguments, so each constant is a plain function
// pointer that fits Case::handler. The name given here is also what refusals print: the bytes
// payload test calls a handler with no request text and still reads command `probe`.
constexpr auto i64 = &commands::wrap<"probe", &echo<std::int64_t, "personId">>;
constexpr auto i32 = &commands::wrap<"probe", &echo<std::int32_t, "year">>;
constexpr auto flag = &commands::wrap<"probe", &echo<bool, "locked">>;
constexpr auto number = &commands::wrap<"probe", &echo<double, "splitRatio">>;
constexpr auto text = &commands::wrap<"probe", &echo<std::string, "name">>;
constexpr auto optional_text = &commands::wrap<"probe", &echo<std::optional<std::string>, "description">>;
constexpr auto optional_i64 = &commands::wrap<"probe", &echo<std::optional<std::int64_t>, "transactionId">>;
constexpr auto ids = &commands::wrap<"probe", &echo<std::vector<std::int64_t>, "tagIds">>;
// The element type sets the range: 255 is taken, while 256 and -1 are refused as not being a u8.
constexpr auto bytes = &commands::wrap<"probe", &echo<std::vector<std::uint8_t>, "bytes">>;
constexpr auto pair = &commands::wrap<"probe", &two>;

TEST(ArgumentKinds, AcceptedValues)
{
    const Case cases[] = {
        { i64, R"({"personId":9223372036854775807})", R"({"ok":true,"value":9223372036854775807})" },
        { i64, R"({"personId":-9223372036854775808})", R"({"ok":true,"value":-9223372036854775808})" },
        { i32, R"({"year":-2147483648})", R"({"ok":true,"value":-2147483648})" },
        { i32, R"({"year":2147483647})", R"({"ok":true,"value":2147483647})" },
        { flag, R"({"locked":false})", R"({"ok":true,"value":false})" },
        { number, R"({"splitRatio":1})", R"({"ok":true,"value":1.0})" },
        { number, R"({"splitRatio":0.25})", R"({"ok":true,"value":0.25})" },
        { text, R"({"name":""})", R"({"ok":true,"value":""})" },
        { text, R"({"name":"  Zorg \u00e9 "})", R"({"ok":true,"value":"  Zorg é "})" },
        { optional_text, R"({"description":""})", R"({"ok":true,"value":""})" },
        { optional_text, R"({"description":null})", R"({"ok":true,"value":null})" },
        { optional_text, R"({})", R"({"ok":true,"value":null})" },
        { optional_i64, R"({"transactionId":7})", R"({"ok":true,"value":7})" },
        { ids, R"({"tagIds":[]})", R"({"ok":true,"value":[]})" },
        { ids, R"({"tagIds":[3,1,3]})", R"({"ok":true,"value":[3,1,3]})" },
        { bytes, R"({"bytes":[37,80,68,70,0,255]})", R"({"ok":true,"value":[37,80,68,70,0,255]})" },
        // Members a command does not read are ignored.
        { i64, R"({"personId":1,"db":"x","app":null,"other":[1]})", R"({"ok":true,"value":1})" },
    };
    DispatchFixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(fixture.context(), c.handler, c.arguments), c.answer);
    }
}

TEST(ArgumentKinds, RefusedValues)
{
    // Numbers are judged by how they are written: 1.0 and 1e0 parse as floating point and are
    // refused for i64 although they are whole. An integer out of range is an "invalid value", not
    // an "invalid type": 9223372036854775808 is one past the largest i64. Null is refused for a
    // required value, yet counts as none for an optional one. Arguments sent as an array have no
    // keys, so the first required key is reported missing.
    const Case cases[] = {
        { i64, R"({"personId":"1"})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: invalid type: string \"1\", expected i64"})" },
        { i64, R"({"personId":1.0})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: invalid type: floating point `1.0`, expected i64"})" },
        { i64, R"({"personId":1e0})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: invalid type: floating point `1.0`, expected i64"})" },
        { i64, R"({"personId":9223372036854775808})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: invalid value: integer `9223372036854775808`, expected i64"})" },
        { i64, R"({"personId":null})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: invalid type: null, expected i64"})" },
        { i64, R"({})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: command probe missing required key personId"})" },
        { i64, R"({"person_id":1})",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: command probe missing required key personId"})" },
        { i64, R"([1])",
            R"({"ok":false,"error":"invalid args `personId` for command `probe`: command probe missing required key personId"})" },
        { i32, R"({"year":2147483648})",
            R"({"ok":false,"error":"invalid args `year` for command `probe`: invalid value: integer `2147483648`, expected i32"})" },
        { i32, R"({"year":-2147483649})",
            R"({"ok":false,"error":"invalid args `year` for command `probe`: invalid value: integer `-2147483649`, expected i32"})" },
        { i32, R"({"year":2025.0})",
            R"({"ok":false,"error":"invalid args `year` for command `probe`: invalid type: floating point `2025.0`, expected i32"})" },
        { flag, R"({"locked":1})",
            R"({"ok":false,"error":"invalid args `locked` for command `probe`: invalid type: integer `1`, expected a boolean"})" },
        { flag, R"({"locked":"true"})",
            R"({"ok":false,"error":"invalid args `locked` for command `probe`: invalid type: string \"true\", expected a boolean"})" },
        { number, R"({"splitRatio":null})",
            R"({"ok":false,"error":"invalid args `splitRatio` for command `probe`: invalid type: null, expected f64"})" },
        { text, R"({"name":5})",
            R"({"ok":false,"error":"invalid args `name` for command `probe`: invalid type: integer `5`, expected a string"})" },
        { text, R"({"name":{"a":1}})",
            R"({"ok":false,"error":"invalid args `name` for command `probe`: invalid type: map, expected a string"})" },
        { optional_text, R"({"description":false})",
            R"({"ok":false,"error":"invalid args `description` for command `probe`: invalid type: boolean `false`, expected a string"})" },
        { ids, R"({"tagIds":null})",
            R"({"ok":false,"error":"invalid args `tagIds` for command `probe`: invalid type: null, expected a sequence"})" },
        { ids, R"({})",
            R"({"ok":false,"error":"invalid args `tagIds` for command `probe`: command probe missing required key tagIds"})" },
        { ids, R"({"tagIds":[1,"2"]})",
            R"({"ok":false,"error":"invalid args `tagIds` for command `probe`: invalid type: string \"2\", expected i64"})" },
        { bytes, R"({"bytes":[256]})",
            R"({"ok":false,"error":"invalid args `bytes` for command `probe`: invalid value: integer `256`, expected u8"})" },
        { bytes, R"({"bytes":[-1]})",
            R"({"ok":false,"error":"invalid args `bytes` for command `probe`: invalid value: integer `-1`, expected u8"})" },
        { bytes, R"({"bytes":[1.5]})",
            R"({"ok":false,"error":"invalid args `bytes` for command `probe`: invalid type: floating point `1.5`, expected u8"})" },
        { number, R"({"splitRatio":[0.5]})",
            R"({"ok":false,"error":"invalid args `splitRatio` for command `probe`: invalid type: sequence, expected f64"})" },
    };
    DispatchFixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(fixture.context(), c.handler, c.arguments), c.answer);
    }
}

TEST(ArgumentKinds, OnlyTheFirstInvalidArgumentIsReportedAndTheFunctionIsNotCalled)
{
    DispatchFixture fixture;
    two_calls = 0;
    // Two things are wrong here, name has the wrong type and personId is missing, and the answer
    // names just the first in field order.
    EXPECT_EQ(run(fixture.context(), pair, R"({"name":5})"),
        R"({"ok":false,"error":"invalid args `name` for command `probe`: invalid type: integer `5`, expected a string"})");
    EXPECT_EQ(two_calls, 0);
    EXPECT_EQ(run(fixture.context(), pair, R"({"name":"a","personId":2})"), R"({"ok":true,"value":"a/2"})");
    // The good call moves the counter, so the zero above means the function was held back and not
    // that the counter is never touched.
    EXPECT_EQ(two_calls, 1);
}

// Functions that take the connection: the wrapper reads every argument first, then takes the lock for the call.
int connection_calls = 0;
Result<std::string> by_fields(db::Connection& connection, std::string name, std::int64_t person_id)
{
    ++connection_calls;
    // The query makes the function use the connection it was given: the 42 at the end of the
    // answer can come only from a working one. TRY returns early with the error if the query
    // fails.
    auto live = TRY(db::query_value<std::int64_t>(connection, "SELECT 40 + 2"));
    return name + "/" + std::to_string(person_id) + "/" + std::to_string(live);
}

Result<std::string> by_record(db::Connection&, TwoArgs args)
{
    ++connection_calls;
    // Number first, the reverse of by_fields, so the answer also shows which of the two functions
    // ran.
    return std::to_string(args.person_id) + "/" + args.name;
}

Result<void> throws_under_the_lock(db::Connection&, TwoArgs)
{
    // Counted before the throw, so the test can tell that the function was reached.
    ++connection_calls;
    throw std::runtime_error("boom");
}

// by_fields has no record among its parameters to carry the JSON keys, so TwoArgs is named as a
// third argument and its fields are spread over the parameters. The other two take the record
// itself and need no such hint.
constexpr auto fields = &commands::wrap<"probe", &by_fields, TwoArgs>;
constexpr auto whole = &commands::wrap<"probe", &by_record>;
constexpr auto throwing = &commands::wrap<"probe", &throws_under_the_lock>;

TEST(ConnectionArgument, TheRecordIsReadThenTheFunctionRunsOnTheLockedConnection)
{
    DispatchFixture fixture;
    connection_calls = 0;
    EXPECT_EQ(run(fixture.context(), fields, R"({"name":"a","personId":2})"), R"({"ok":true,"value":"a/2/42"})");
    EXPECT_EQ(run(fixture.context(), whole, R"({"personId":3,"name":"b"})"), R"({"ok":true,"value":"3/b"})");
    EXPECT_EQ(connection_calls, 2);
    EXPECT_EQ(run(fixture.context(), fields, R"({"personId":2})"),
        R"({"ok":false,"error":"invalid args `name` for command `probe`: command probe missing required key name"})");
    // Still two: the missing name was answered without calling by_fields.
    EXPECT_EQ(connection_calls, 2);
    // The lock is released with the answer: the next call takes it again.
    EXPECT_TRUE(fixture.state().lock());
}

// A refused argument is answered before the lock is taken, so a lost session does not hide it.
TEST(ConnectionArgument, ArgumentsAreReadBeforeTheLock)
{
    DispatchFixture fixture;
    // With the session gone, a call that needs the connection can only answer session_lost, so any
    // other answer must have been made before the lock was asked for.
    fixture.lose_session();
    connection_calls = 0;
    EXPECT_EQ(run(fixture.context(), fields, R"({"name":5,"personId":2})"),
        R"({"ok":false,"error":"invalid args `name` for command `probe`: invalid type: integer `5`, expected a string"})");
    // The same command with good arguments gets as far as the lock and reports the lost session.
    // The count of zero below confirms that neither function was entered.
    EXPECT_EQ(run(fixture.context(), fields, R"({"name":"a","personId":2})"), session_lost());
    EXPECT_EQ(run(fixture.context(), whole, R"({"name":"a","personId":2})"), session_lost());
    EXPECT_EQ(connection_calls, 0);
}

TEST(ConnectionArgument, AnExceptionUnderTheWrappersLockLosesTheSession)
{
    DispatchFixture fixture;
    connection_calls = 0;
    // The exception does not escape the wrapper; it becomes the answer of a lost session.
    EXPECT_EQ(run(fixture.context(), throwing, R"({"name":"a","personId":2})"), session_lost());
    // by_fields itself does not throw, so this answer shows that the loss outlasts the failed
    // call. The count stays at one because by_fields is not reached.
    EXPECT_EQ(run(fixture.context(), fields, R"({"name":"a","personId":2})"), session_lost());
    EXPECT_EQ(connection_calls, 1);
}

TEST(ArgumentKinds, ABytesPayloadRefusesEveryArgumentEvenOptionalOnes)
{
    DispatchFixture fixture;
    // The handler is called directly, with arguments marked as a bytes payload in place of JSON.
    // optional_text is the strict choice: with JSON arguments it takes a missing key as null, but
    // here there are no keys to look in, so even it must refuse. The result is the bare error as a
    // JSON string, without the ok and error members that run's answers have.
    auto answer = optional_text(fixture.context(), args::CommandArgs::bytes_payload());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json,
        R"("invalid args `description` for command `probe`: command probe expected a value for key description but the IPC call used a bytes payload")");
}

TEST(FloatText, ReadsBackAsTheSameNumberWithADecimalPoint)
{
    // Each text is parsed to a double and written out without an exponent, with at least one digit
    // after the point. The sign of -0.0 survives. The last row is 2^64, one more than an unsigned
    // 64-bit integer can hold, so the parser falls back to a double, and the digits printed are
    // the short form that reads back as that double.
    const std::pair<const char*, const char*> cases[] = {
        { "1e3", "floating point `1000.0`" },
        { "-0.0", "floating point `-0.0`" },
        { "1e-7", "floating point `0.0000001`" },
        { "123.456", "floating point `123.456`" },
        { "1e21", "floating point `1000000000000000000000.0`" },
        { "18446744073709551616", "floating point `18446744073709552000.0`" },
    };
    for (auto [number, described] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(args::describe_unexpected(nlohmann::json::parse(number)), described);
    }
}

// A change of a stored note card: a field the page sends under a key of its own, and one that an old caller may
// leave out without wiping it.
struct NoteCard {
    std::string title;
    std::optional<std::string> colour;
    std::optional<std::string> note;
};

// Deriving from NoteCard lets the change reuse the card's field list and be passed to card_text as
// it is.
struct NoteCardChange : NoteCard {
    std::int64_t id;
    // Notes which kept fields the request left out. The note alone cannot tell: it is none both
    // when the key is missing and when it is null, and those two must end differently.
    record::Unsent unsent;
};

// A change or a new card inside a command's arguments, as a transaction's change and creation arrive.
template <class Card> struct CardArgs {
    Card card;
};

}

template <> struct record::Description<NoteCard> {
    using R = NoteCard;
    static constexpr std::string_view name = "NoteCard";
    // The order is also the order of the array form: title, colour, note. Colour and note are both
    // optional in C++, but they differ when left out of a change: colour is cleared, note keeps
    // what is stored.
    static constexpr auto fields = std::make_tuple(required("title", &R::title),
        optional("colour", &R::colour).sent_as("cardColour"), kept_if_absent("note", &R::note));
};

template <> struct record::Description<NoteCardChange> {
    using R = NoteCardChange;
    static constexpr std::string_view name = "NoteCardChange";
    // The id goes in front of the card's own fields, so the array form is [id, title, colour,
    // note], the four elements named in the refusal below. The description of NoteCard has to come
    // before this one, since its field list is used here.
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<NoteCard>::fields);
    // Kept apart from the fields, so no key in a request can set it. NoteCard's description has no
    // such member, and a note left out of a new card is therefore plain none.
    static constexpr auto unsent = &R::unsent;
};

template <class Card> struct record::Description<CardArgs<Card>> {
    static constexpr std::string_view name = "CardArgs";
    static constexpr auto fields = std::make_tuple(required("card", &CardArgs<Card>::card));
};

namespace {

// Each field holds text that no request below sends, so a value taken from here stands out in the
// answer. A colour kept by mistake would show as #123456.
const NoteCard STORED_CARD { .title = "stored", .colour = "#123456", .note = "kept" };

std::string card_text(const NoteCard& card)
{
    // Missing values are written as "none", which makes a cleared field visible: a card with a
    // title alone gives "t|none|none".
    return card.title + "|" + card.colour.value_or("none") + "|" + card.note.value_or("none");
}

Result<std::string> change_card(DbState&, NoteCardChange change)
{
    // Has to run before the card is used. For {"id":1,"title":"t"} the note was left out, so
    // "kept" is copied in and the answer is "t|none|kept"; with "note":null it was sent, so it
    // stays none.
    record::keep_unsent(change, STORED_CARD);
    return card_text(change);
}

// A new card is read from the same fields: with nothing stored, a kept field left out is simply none.
Result<std::string> create_card(DbState&, NoteCard card)
{
    return card_text(card);
}

Result<std::string> change_nested_card(DbState& db, CardArgs<NoteCardChange> args)
{
    // The record of unsent fields is a member of the card, so it moves along with it and the
    // nested change behaves like a direct one.
    return change_card(db, std::move(args.card));
}

Result<std::string> create_nested_card(DbState& db, CardArgs<NoteCard> args)
{
    return create_card(db, std::move(args.card));
}

constexpr auto card = &commands::wrap<"probe", &change_card>;
constexpr auto new_card = &commands::wrap<"probe", &create_card>;
constexpr auto nested_card = &commands::wrap<"probe", &change_nested_card>;
constexpr auto nested_new_card = &commands::wrap<"probe", &create_nested_card>;

TEST(ChangeArguments, AnAbsentKeptFieldKeepsTheStoredValueAndASentKeyIsReadUnderItsOwnName)
{
    DispatchFixture fixture;
    // In the array rows, [1,"t","#abcdef"] stops before the note, which counts as left out and
    // keeps the stored text, while a null in fourth place clears it. [1,"t"] also lacks the
    // colour, which is optional but not a kept field, and is refused for its length.
    const Case cases[] = {
        // Left out: the stored note stays; an optional field left out is cleared as always.
        { card, R"({"id":1,"title":"t"})", R"({"ok":true,"value":"t|none|kept"})" },
        // Null clears a kept field; a value replaces it.
        { card, R"({"id":1,"title":"t","note":null})", R"({"ok":true,"value":"t|none|none"})" },
        { card, R"({"id":1,"title":"t","note":"new","cardColour":"#abcdef"})",
            R"({"ok":true,"value":"t|#abcdef|new"})" },
        // The field is read under the key the page sends, never under the name it is written as.
        { card, R"({"id":1,"title":"t","colour":"#abcdef"})", R"({"ok":true,"value":"t|none|kept"})" },
        { card, R"({"id":1,"title":"t","note":5})",
            R"({"ok":false,"error":"invalid args `note` for command `probe`: invalid type: integer `5`, expected a string"})" },
        { card, R"({"id":1,"title":"t","cardColour":5})",
            R"({"ok":false,"error":"invalid args `cardColour` for command `probe`: invalid type: integer `5`, expected a string"})" },
        { new_card, R"({"title":"t"})", R"({"ok":true,"value":"t|none|none"})" },
        { new_card, R"({"title":"t","note":"n","cardColour":"#abcdef"})", R"({"ok":true,"value":"t|#abcdef|n"})" },
        // A change nested in the arguments keeps what it leaves out in both of its forms; a new one nested there
        // is none without it.
        { nested_card, R"({"card":{"id":1,"title":"t"}})", R"({"ok":true,"value":"t|none|kept"})" },
        { nested_card, R"({"card":{"id":1,"title":"t","note":null}})", R"({"ok":true,"value":"t|none|none"})" },
        { nested_card, R"({"card":{"id":1,"title":"t","note":"new"}})", R"({"ok":true,"value":"t|none|new"})" },
        { nested_card, R"({"card":[1,"t","#abcdef"]})", R"({"ok":true,"value":"t|#abcdef|kept"})" },
        { nested_card, R"({"card":[1,"t",null,null]})", R"({"ok":true,"value":"t|none|none"})" },
        { nested_card, R"({"card":[1,"t"]})",
            R"({"ok":false,"error":"invalid args `card` for command `probe`: invalid length 2, expected struct NoteCardChange with 4 elements"})" },
        { nested_new_card, R"({"card":{"title":"t"}})", R"({"ok":true,"value":"t|none|none"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(fixture.context(), c.handler, c.arguments), c.answer);
    }
}

template <class Record> std::string read_error(const char* json)
{
    auto document = args::JsonDocument::parse(json);
    EXPECT_TRUE(document) << json;
    // The document goes along with the value because the parsed value holds a repeated key just
    // once; the fact that it was repeated is noted in the document.
    auto read = args::read_value<Record>((*document)->root(), document->get());
    // A record that is taken yields "read", which matches no expected error, so a wrongly accepted
    // input fails the comparison.
    return read ? std::string("read") : read.error();
}

TEST(RecordReaders, ObjectAndArrayForms)
{
    // The extra personId is ignored and is no second spelling of person_id, which stays 1. The two
    // flags are left out and read as false.
    auto document = args::JsonDocument::parse(
        R"({"person_id":1,"account_id":2,"date":"2025-01-31","flow_type":"outflow","category_id":3,"amount":1250,"personId":9})");
    auto cmd = args::read_value<CreateTransactionCmd>((*document)->root(), document->get());
    ASSERT_TRUE(cmd) << cmd.error();
    EXPECT_EQ(cmd->person_id, 1);
    EXPECT_EQ(cmd->amount, 1250);
    EXPECT_FALSE(cmd->destination_account_id);
    EXPECT_FALSE(cmd->is_refund);
    EXPECT_FALSE(cmd->allow_before_start);

    // Values are matched by position here. The empty description is kept as an empty string and
    // not turned into none, and is_refund, left off the end, reads as false just as in the object
    // form.
    auto array = args::JsonDocument::parse(R"([1,2,null,"2025-01-31","outflow",3,1250,"",null])");
    auto from_array = args::read_value<CreateTransactionCmd>((*array)->root(), array->get());
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array->description, std::optional<std::string>(""));
    EXPECT_FALSE(from_array->counterparty);
    EXPECT_FALSE(from_array->is_refund);

    // The two forms may be mixed inside one list: the first split is an array, the second an
    // object.
    auto split = args::JsonDocument::parse(R"([[4,100,null],{"category_id":5,"amount":200,"note":"x"}])");
    auto splits = args::read_value<std::vector<SplitInput>>((*split)->root(), split->get());
    ASSERT_TRUE(splits) << splits.error();
    ASSERT_EQ(splits->size(), 2u);
    EXPECT_EQ((*splits)[1].note, std::optional<std::string>("x"));
}

TEST(RecordReaders, RefusedRecords)
{
    // A wrong value is reported ahead of a missing field: the third record has no date, yet its
    // amount is named. When date and amount are both wrong, amount comes first although date is
    // written earlier, in line with nlohmann::json keeping object keys sorted. The first record
    // shows that is_refund may be left out of a transaction but may not be null, while the staged
    // row patch requires it. In the conversion row, 3000000000 is above the i32 maximum of
    // 2147483647.
    const std::pair<std::string, std::string> cases[] = {
        { read_error<CreateTransactionCmd>(
              R"({"person_id":1,"account_id":2,"date":"d","flow_type":"f","category_id":3,"amount":1,"is_refund":null})"),
            "invalid type: null, expected a boolean" },
        { read_error<CreateTransactionCmd>(
              R"({"personId":1,"account_id":2,"date":"d","flow_type":"f","category_id":3,"amount":1})"),
            "missing field `person_id`" },
        { read_error<CreateTransactionCmd>(
              R"({"person_id":1,"account_id":2,"flow_type":"f","category_id":3,"amount":1250.0})"),
            "invalid type: floating point `1250.0`, expected i64" },
        { read_error<CreateTransactionCmd>(
              R"({"person_id":1,"account_id":2,"date":7,"flow_type":"f","category_id":3,"amount":1.5})"),
            "invalid type: floating point `1.5`, expected i64" },
        // The array form's length is checked against a record of the test's own, whose fields stay as they are.
        { read_error<NoteCard>(R"(["t"])"), "invalid length 1, expected struct NoteCard with 3 elements" },
        { read_error<NoteCard>(R"(["t",null,null,1])"), "invalid length 4, expected fewer elements in array" },
        { read_error<CreateTransactionCmd>(R"("x")"),
            "invalid type: string \"x\", expected struct CreateTransactionCmd" },
        { read_error<StagedRowPatch>(R"({"id":1,"flow_type":"outflow","is_confirmed":true})"),
            "missing field `is_refund`" },
        { read_error<ConversionAction>(R"({"year":3000000000,"month":1,"action":"convert","commitment_alloc":5})"),
            "invalid value: integer `3000000000`, expected i32" },
        { read_error<SplitInput>(R"({"category_id":1,"amount":5,"amount":6})"), "duplicate field `amount`" },
        { read_error<std::vector<SplitInput>>(R"({"category_id":1})"), "invalid type: map, expected a sequence" },
        { read_error<SplitInput>(R"([1])"), "invalid length 1, expected struct SplitInput with 3 elements" },
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(error, expected);
}

TEST(JsonDocument, NotesDuplicateKeysInsideArraysToo)
{
    auto document = args::JsonDocument::parse(R"({"splits":[{"amount":1},{"amount":2,"amount":3}],"x":1,"x":2})");
    ASSERT_TRUE(document);
    const auto& root = (*document)->root();
    // A note belongs to one key of one object: the second split repeats amount, and the first,
    // which has the same key, must stay unmarked. The value kept is the last one given, so amount
    // is 3 and x is 2.
    EXPECT_TRUE((*document)->has_duplicate(root, "x"));
    EXPECT_FALSE((*document)->has_duplicate(root["splits"][0], "amount"));
    EXPECT_TRUE((*document)->has_duplicate(root["splits"][1], "amount"));
    EXPECT_EQ(root["splits"][1]["amount"], 3);
    EXPECT_EQ(root["x"], 2);
}

TEST(JsonDocument, ForgetsWhatWasNotedInsideAValueAKeyGivenAgainReplaced)
{
    // The first a, b and c each hold a repeated key, but a later value under the same key replaces
    // them: an object by an object, an array by an array, and an array by an object. The replaced
    // b and its successor both have an object at index 0, so a note tied to the position alone
    // would wrongly mark the new y. The d member is given once, so its deeply nested note has to
    // survive.
    auto document = args::JsonDocument::parse(
        R"({"a":{"x":1,"x":2},"a":{"x":3},"b":[{"y":1,"y":2}],"b":[{"y":3}],"c":[{"z":1,"z":2}],"c":{},"d":{"w":[{"v":1,"v":2}]}})");
    ASSERT_TRUE(document) << document.error();
    const auto& root = (*document)->root();
    // The outer keys themselves were repeated and stay marked; what is dropped is just what was
    // noted inside the replaced values.
    for (const char* key : { "a", "b", "c" })
        EXPECT_TRUE((*document)->has_duplicate(root, key)) << key;
    EXPECT_FALSE((*document)->has_duplicate(root, "d"));
    EXPECT_FALSE((*document)->has_duplicate(root["a"], "x"));
    EXPECT_FALSE((*document)->has_duplicate(root["b"][0], "y"));
    EXPECT_TRUE((*document)->has_duplicate(root["d"]["w"][0], "v"));
    EXPECT_EQ(root["a"]["x"], 3);
    EXPECT_EQ(root["c"], nlohmann::json::object());
}

}
