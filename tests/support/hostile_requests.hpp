/*
 * Supplies a table of broken, ambiguous or extreme request lines, built on the first call of
 * cases() and shared by reference after that. Each entry joins the bytes of a line to the
 * drop-line setting it is read under and the full text expected back, so a changed wording, key
 * order or column number counts as a difference. SETUP_SQL and the table must change together,
 * because the answers that list persons or settings contain the rows the script writes. The depth
 * cases get their lines from nested_arrays, with the surrounding JSON counted as part of the
 * depth.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/request.hpp"

// Request lines a hostile or broken page could send, each with the exact answer of `commands::handle_request`.
// The same lines lie one per file in tests/fuzz/corpus/request/ (file name = case name), the seed corpus of the
// request reader's fuzz target. Answers assume a seeded database after HOSTILE_REQUEST_SETUP_SQL, which stores
// text that is not UTF-8 as a file restored from elsewhere might.
namespace hostile_requests {

using commands::DropLines;

// The table fills this aggregate by position, so the order of the members is part of every entry:
// a new member belongs at the end, or each entry has to be rewritten. The two leading strings are
// the easiest to confuse, since swapping name and line still compiles. Both are owned copies,
// which lets a line be joined at run time from literals and nested_arrays instead of being one
// fixed literal.
struct Case {
    // The part before the first hyphen groups the cases by the rule they exercise, such as
    // malformed, id, duplicate, strict, utf8, drop or nesting. As the name doubles as a corpus
    // file name, it must stay unique and usable as one, and renaming a case means renaming its
    // file as well.
    std::string name;
    // Raw bytes without a closing newline, not necessarily valid UTF-8 or free of NUL. A literal
    // holding a NUL needs its length given: malformed-raw-nul-in-name passes 30, made up of 27
    // bytes up to the end of list_persons, the NUL as byte 28, then a quote and a brace. Without
    // the length the string would stop after 27 bytes and test a truncated line instead. The
    // expected answer reports column 28, which is that NUL.
    std::string line;
    // Says whether a line with a "drop" key may count as a drop line. The same text {"drop":["/"]}
    // appears twice to pin both sides: under Refused it is treated as an ordinary request and
    // fails for having no command name, under Accepted it is taken and yields no answer. With
    // Accepted, a drop line of the wrong shape is still answered, with a null id and an "invalid
    // drop line" text, so silence there means success.
    DropLines drop_lines;
    // An empty optional differs from an empty string, so a test has to check for presence before
    // comparing text. The id in the answer is null when the line could not be read or its id was
    // not acceptable, and is otherwise echoed even on refusal: malformed-command-not-text gets its
    // 2 back. The error is plain text when the request itself is at fault, but an object with
    // code, kind and message when the command refuses, as in duplicate-record-replaced-whole.
    std::optional<std::string> answer; // none: no answer at all (an accepted drop line)
};

// Test names and failure messages show a case by its name; the line may hold bytes no terminal shows.
inline void PrintTo(const Case& request, std::ostream* out)
{
    *out << request.name;
}

// A person named "J\xE9n" (Latin-1), the language setting "n\xFFl" and a setting keyed "k\xC0\xAF".
inline constexpr const char* SETUP_SQL = R"sql(
    INSERT INTO persons (name) VALUES (CAST(X'4AE96E' AS TEXT));
    UPDATE settings SET value = CAST(X'6EFF6C' AS TEXT) WHERE key = 'language';
    INSERT INTO settings (key, value) VALUES (CAST(X'6BC0AF' AS TEXT), 'v');
)sql";

// `depth` arrays, one inside the other.
inline std::string nested_arrays(std::size_t depth)
{
    // A depth of 3 gives "[[[]]]", while 0 gives an empty string, which is no JSON value and would
    // break the line around it. Callers must add the levels outside the arrays: in
    // nesting-at-limit the request object and args make 2, and 126 arrays bring the total to 128;
    // 127 arrays make 129. In id-deep only the request object is outside, so 129 arrays reach 130.
    // The parentheses matter, because braces would select the constructor that takes a list of
    // characters.
    return std::string(depth, '[') + std::string(depth, ']');
}

// The duplicate cases pin down a fine distinction. A repeated key inside args is tolerated when a
// later value replaces the one holding it: in "a":[{"x":1,"x":2}],"a":{} the doubled x goes away
// with the first a, and the command runs. A repeated field in a record that survives is refused,
// as with amount 5 and 6 in duplicate-field-in-record. At the top level a second id or cmd is
// refused outright, and the id comes back as null because neither of the two can be relied on.
inline const std::vector<Case>& cases()
{
    // Columns count bytes from 1, so editing a line shifts them: the first object in
    // strict-two-requests is 29 bytes long and the second one's brace is reported at column 30.
    // The parse_error texts come from nlohmann::json and may need updating along with that
    // library. Answers containing U+FFFD are ordinary literals because a raw string would not turn
    // \xef\xbf\xbd into bytes. In those, a hex escape swallows any hex digits that follow, so text
    // beginning with 0-9 or a-f must start a new literal.
    static const std::vector<Case> all
        = {
              { "malformed-empty", "", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"})" },
              { "malformed-bare-word", R"(list_persons)", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'l'"})" },
              { "malformed-truncated", R"({"id":1,"cmd":"list_persons")", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 29: syntax error while parsing object - unexpected end of input; expected '}'"})" },
              { "malformed-trailing-comma", R"({"id":1,"cmd":"list_persons",})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 30: syntax error while parsing object key - unexpected '}'; expected string literal"})" },
              { "malformed-single-quotes", R"({'id':1,'cmd':'list_persons'})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{''; expected string literal"})" },
              { "malformed-leading-zero", R"({"id":01,"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 8: syntax error while parsing object - unexpected number literal; expected '}'"})" },
              { "malformed-raw-nul-in-name", std::string("{\"id\":1,\"cmd\":\"list_persons\x00\"}", 30),
                  DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 28: syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to \\u0000; last read: '\"list_persons<U+0000>'"})" },
              { "malformed-lone-surrogate", R"({"id":1,"cmd":"create_person","args":{"name":"\ud800"}})",
                  DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 53: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"})" },
              { "malformed-array", R"([{"id":1,"cmd":"list_persons"}])", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: not an object"})" },
              { "malformed-string", R"("list_persons")", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: not an object"})" },
              { "malformed-no-command", R"({"id":1})", DropLines::Refused,
                  R"({"id":1,"ok":false,"error":"request has no command name"})" },
              { "malformed-command-not-text", R"({"id":2,"cmd":["list_persons"]})", DropLines::Refused,
                  R"({"id":2,"ok":false,"error":"request has no command name"})" },
              { "malformed-unknown-command", R"({"id":3,"cmd":"list_personz"})", DropLines::Refused,
                  R"({"id":3,"ok":false,"error":"Command list_personz not found"})" },
              { "id-array", R"({"id":[1],"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request id: invalid type: sequence, expected an integer, a string or null"})" },
              { "id-object", R"({"id":{"n":1},"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request id: invalid type: map, expected an integer, a string or null"})" },
              { "id-float", R"({"id":1.5,"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request id: invalid type: floating point `1.5`, expected an integer, a string or null"})" },
              { "id-boolean", R"({"id":true,"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request id: invalid type: boolean `true`, expected an integer, a string or null"})" },
              { "id-text-with-quote", R"({"id":"a\"b","cmd":"get_person","args":{"id":1}})", DropLines::Refused,
                  R"({"id":"a\"b","ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":null}})" },
              { "id-largest-integer", R"({"id":18446744073709551615,"cmd":"get_person","args":{"id":1}})",
                  DropLines::Refused,
                  R"({"id":18446744073709551615,"ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":null}})" },
              { "id-negative-integer", R"({"id":-9223372036854775808,"cmd":"get_person","args":{"id":1}})",
                  DropLines::Refused,
                  R"({"id":-9223372036854775808,"ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":null}})" },
              { "duplicate-array-replaced-by-object",
                  R"({"id":1,"cmd":"get_settings","args":{"a":[{"x":1,"x":2}],"a":{}}})", DropLines::Refused,
                  "{\"id\":1,\"ok\":true,\"value\":{\"values\":{\"last_active_person_id\":\"1\",\"late_income_shift\":"
                  "\"active\",\"late_income_day\":\"27\",\"savings_rate_mode\":\"allocated\",\"number_format\":\"nl-"
                  "NL\",\"date_format\":\"DD-MM-YYYY\",\"language\":\"n\xef\xbf\xbdl\",\"k\xef\xbf\xbd\xef\xbf\xbd\":"
                  "\"v\"}}}" },
              { "duplicate-nested-replaced-by-empty-array",
                  R"({"id":1,"cmd":"get_settings","args":{"a":[{"b":{"x":1,"x":2}}],"a":[]}})", DropLines::Refused,
                  "{\"id\":1,\"ok\":true,\"value\":{\"values\":{\"last_active_person_id\":\"1\",\"late_income_shift\":"
                  "\"active\",\"late_income_day\":\"27\",\"savings_rate_mode\":\"allocated\",\"number_format\":\"nl-"
                  "NL\",\"date_format\":\"DD-MM-YYYY\",\"language\":\"n\xef\xbf\xbdl\",\"k\xef\xbf\xbd\xef\xbf\xbd\":"
                  "\"v\"}}}" },
              { "duplicate-replaced-by-shorter-array",
                  R"({"id":1,"cmd":"get_settings","args":{"a":[{},{"b":{"x":1,"x":2}}],"a":[{}]}})", DropLines::Refused,
                  "{\"id\":1,\"ok\":true,\"value\":{\"values\":{\"last_active_person_id\":\"1\",\"late_income_shift\":"
                  "\"active\",\"late_income_day\":\"27\",\"savings_rate_mode\":\"allocated\",\"number_format\":\"nl-"
                  "NL\",\"date_format\":\"DD-MM-YYYY\",\"language\":\"n\xef\xbf\xbdl\",\"k\xef\xbf\xbd\xef\xbf\xbd\":"
                  "\"v\"}}}" },
              { "duplicate-replaced-by-same-shape",
                  R"({"id":1,"cmd":"get_settings","args":{"a":{"x":1,"x":2},"a":{"x":3}}})", DropLines::Refused,
                  "{\"id\":1,\"ok\":true,\"value\":{\"values\":{\"last_active_person_id\":\"1\",\"late_income_shift\":"
                  "\"active\",\"late_income_day\":\"27\",\"savings_rate_mode\":\"allocated\",\"number_format\":\"nl-"
                  "NL\",\"date_format\":\"DD-MM-YYYY\",\"language\":\"n\xef\xbf\xbdl\",\"k\xef\xbf\xbd\xef\xbf\xbd\":"
                  "\"v\"}}}" },
              { "duplicate-field-in-record",
                  R"({"id":5,"cmd":"create_transaction","args":{"cmd":{"person_id":1,"account_id":1,"date":"2025-01-31","flow_type":"outflow","category_id":1,"amount":5,"amount":6}}})",
                  DropLines::Refused,
                  R"({"id":5,"ok":false,"error":"invalid args `cmd` for command `create_transaction`: duplicate field `amount`"})" },
              { "duplicate-field-in-record-in-list",
                  R"({"id":6,"cmd":"set_transaction_splits","args":{"personId":1,"transactionId":1,"splits":[{"category_id":1,"amount":5},{"category_id":2,"category_id":2,"amount":1}]}})",
                  DropLines::Refused,
                  R"({"id":6,"ok":false,"error":"invalid args `splits` for command `set_transaction_splits`: duplicate field `category_id`"})" },
              { "duplicate-record-replaced-whole",
                  R"({"id":7,"cmd":"create_transaction","args":{"cmd":{"amount":1,"amount":2},"cmd":{"person_id":1,"account_id":99,"date":"2025-01-31","flow_type":"outflow","category_id":1,"amount":5}}})",
                  DropLines::Refused,
                  "{\"id\":7,\"ok\":false,\"error\":{\"code\":null,\"kind\":\"validation\",\"message\":\"Category 1 "
                  "(inflow) does not match the flow type (outflow)\"}}" },
              { "duplicate-request-command", R"({"id":8,"cmd":"create_person","cmd":"list_persons"})",
                  DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: duplicate field `cmd`"})" },
              { "duplicate-request-id", R"({"id":1,"id":2,"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: duplicate field `id`"})" },
              { "strict-two-requests",
                  R"({"id":1,"cmd":"list_persons"}{"id":2,"cmd":"create_person","args":{"name":"Lost"}})",
                  DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 30: syntax error while parsing value - unexpected '{'; expected end of input"})" },
              { "strict-trailing-text", R"({"id":1,"cmd":"list_persons"} x)", DropLines::Refused, R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 31: syntax error while parsing value - invalid literal; last read: '\"list_persons\"} x'; expected end of input"})" },
              { "strict-line-comment", R"({"id":1,"cmd":"list_persons"} // note)", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 31: syntax error while parsing value - invalid literal; last read: '\"list_persons\"} /'; expected end of input"})" },
              { "strict-block-comment", R"(/* note */ {"id":1,"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '/'"})" },
              { "strict-trailing-white-space", "{\"id\":1,\"cmd\":\"get_person\",\"args\":{\"id\":1}} \x09\x0d",
                  DropLines::Refused,
                  R"({"id":1,"ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":null}})" },
              { "utf8-invalid-byte-in-request", "{\"id\":1,\"cmd\":\"create_person\",\"args\":{\"name\":\"\xff\"}}",
                  DropLines::Refused,
                  "{\"id\":null,\"ok\":false,\"error\":\"invalid request line: [json.exception.parse_error.101] parse "
                  "error at line 1, column 47: syntax error while parsing value - invalid string: ill-formed UTF-8 "
                  "byte; last read: '\\\"\xef\xbf\xbd'\"}" },
              { "utf8-overlong-in-request", "{\"id\":1,\"cmd\":\"create_person\",\"args\":{\"name\":\"\xc0\xaf\"}}",
                  DropLines::Refused,
                  "{\"id\":null,\"ok\":false,\"error\":\"invalid request line: [json.exception.parse_error.101] parse "
                  "error at line 1, column 47: syntax error while parsing value - invalid string: ill-formed UTF-8 "
                  "byte; last read: '\\\"\xef\xbf\xbd'\"}" },
              { "utf8-stored-name-out", R"({"id":1,"cmd":"list_persons"})", DropLines::Refused,
                  "{\"id\":1,\"ok\":true,\"value\":[{\"id\":1,\"name\":\"Me\",\"is_primary\":true,\"planning_start_"
                  "year\":null},{\"id\":2,\"name\":\"J\xef\xbf\xbdn\",\"is_primary\":false,\"planning_start_year\":"
                  "null}]}" },
              { "utf8-stored-setting-out", R"({"id":1,"cmd":"get_settings"})", DropLines::Refused,
                  "{\"id\":1,\"ok\":true,\"value\":{\"values\":{\"last_active_person_id\":\"1\",\"late_income_shift\":"
                  "\"active\",\"late_income_day\":\"27\",\"savings_rate_mode\":\"allocated\",\"number_format\":\"nl-"
                  "NL\",\"date_format\":\"DD-MM-YYYY\",\"language\":\"n\xef\xbf\xbdl\",\"k\xef\xbf\xbd\xef\xbf\xbd\":"
                  "\"v\"}}}" },
              { "drop-with-command", R"({"drop":["/"],"cmd":"create_person","args":{"name":"Lost"}})",
                  DropLines::Accepted,
                  R"({"id":null,"ok":false,"error":"invalid drop line: expected {\"drop\":[\"PATH\",...]} and nothing else"})" },
              { "drop-not-a-list", R"({"drop":"/"})", DropLines::Accepted,
                  R"({"id":null,"ok":false,"error":"invalid drop line: expected {\"drop\":[\"PATH\",...]} and nothing else"})" },
              { "drop-path-not-text", R"({"drop":[1]})", DropLines::Accepted,
                  R"({"id":null,"ok":false,"error":"invalid drop line: invalid type: integer `1`, expected a path string"})" },
              { "drop-refused-from-the-page", R"({"drop":["/"]})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"request has no command name"})" },
              { "drop-accepted-from-the-host", R"({"drop":["/"]})", DropLines::Accepted, std::nullopt },
              // The request object counts as one level: 128 in all is read, 129 is refused.
              { "nesting-at-limit", R"({"id":1,"cmd":"get_person","args":{"id":1,"x":)" + nested_arrays(126) + "}}",
                  DropLines::Refused,
                  R"({"id":1,"ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":null}})" },
              { "nesting-over-limit", R"({"id":1,"cmd":"get_person","args":{"id":1,"x":)" + nested_arrays(127) + "}}",
                  DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: nested deeper than 128 arrays and objects"})" },
              { "id-deep", R"({"id":)" + nested_arrays(129) + R"(,"cmd":"list_persons"})", DropLines::Refused,
                  R"({"id":null,"ok":false,"error":"invalid request line: nested deeper than 128 arrays and objects"})" },
          };
    // The reference stays valid until static objects are destroyed at program exit, so a test may
    // hold on to the table or its elements without copying. The lines expected to succeed ask for
    // get_person, get_settings or list_persons, and the create_person lines expect a refusal. A
    // "Lost" person turning up in the list_persons answer would therefore mean that a refused line
    // had been carried out.
    return all;
}

}
