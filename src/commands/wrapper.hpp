#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/app_handle.hpp"
#include "commands/args.hpp"
#include "core/json_writer.hpp"
#include "db/connection.hpp"
#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"

// The one generic command wrapper: state arguments from the context, JSON arguments read by key in order,
// stopping at the first that cannot be read, then the command function once, then one answer.
namespace commands {

template <std::size_t N> struct FixedString {
    char data[N] {};
    constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, data); }
    constexpr std::string_view view() const { return { data, N - 1 }; }
};

// What the shell holds for every command: the managed state and the application handle.
struct CommandContext {
    DbState& db;
    AppHandle& app;
    DroppedPaths& dropped;
};

// The answer to one request: the result's JSON text, or a rejection carrying a JSON value (the error object of
// an AppError, or a plain JSON string for a request that never reached its command function).
struct Answer {
    bool ok;
    std::string json;

    static Answer success(std::string json) { return { true, std::move(json) }; }
    static Answer rejected(const AppError& error);
    static Answer rejected_text(std::string_view text);
};

using Handler = Answer (*)(CommandContext&, const args::CommandArgs&);

template <class F> struct FunctionTraits;
template <class R, class... A> struct FunctionTraits<R (*)(A...)> {
    using result = R;
    using params = std::tuple<A...>;
};

// The database connection is a state argument too: a function that takes it is called with the lock held, taken
// after every argument has been read and released before the answer is written.
template <class T>
inline constexpr bool is_state_argument
    = (std::same_as<T,
           DbState&> || std::same_as<T, db::Connection&> || std::same_as<T, AppHandle&> || std::same_as<T, DroppedPaths&>);

template <class Params, std::size_t I = 0> constexpr std::size_t leading_state_count()
{
    if constexpr (I < std::tuple_size_v<Params>) {
        if constexpr (is_state_argument<std::tuple_element_t<I, Params>>)
            return 1 + leading_state_count<Params, I + 1>();
        else
            return 0;
    } else {
        return 0;
    }
}

template <class Params, std::size_t States> constexpr bool takes_connection()
{
    return [&]<std::size_t... S>(std::index_sequence<S...>)
    {
        return (std::same_as<std::tuple_element_t<S, Params>, db::Connection&> || ...);
    }
    (std::make_index_sequence<States> {});
}

template <class T> T state_argument(CommandContext& context, db::Connection* connection)
{
    if constexpr (std::same_as<T, DbState&>)
        return context.db;
    else if constexpr (std::same_as<T, db::Connection&>)
        return *connection;
    else if constexpr (std::same_as<T, DroppedPaths&>)
        return context.dropped;
    else
        return context.app;
}

// An exception escaping a command function is no answer the page understands: it is turned into the error
// object here. When it unwound through the database lock, the session is lost and says so.
Answer answer_internal_failure(CommandContext& context, const char* what);

template <class Result> Answer answer_result(Result&& result)
{
    // A few commands fail with a plain text instead of an error object; the page receives that text as it is.
    if (!result) {
        if constexpr (std::same_as<typename std::remove_cvref_t<Result>::error_type, std::string>)
            return Answer::rejected_text(result.error());
        else
            return Answer::rejected(result.error());
    }
    using Value = typename std::remove_cvref_t<Result>::value_type;
    if constexpr (std::is_void_v<Value>)
        return Answer::success("null");
    else
        return Answer::success(to_json_text(std::move(*result)));
}

// Runs the command function once; an exception escaping it becomes the internal-failure answer.
template <class Call> Answer guarded(CommandContext& context, Call&& call)
{
    try {
        return call();
    } catch (const std::exception& error) {
        return answer_internal_failure(context, error.what());
    } catch (...) {
        return answer_internal_failure(context, "unknown exception");
    }
}

// What a key is read as: its member's type, or the value inside the std::optional of a required value.
template <record::Kind kind, class Member> struct ArgumentValue {
    using type = Member;
};
template <class T> struct ArgumentValue<record::Kind::RequiredValue, std::optional<T>> {
    using type = T;
};

// Reads a command's arguments record key by key in the order its description lists them, stopping at the first
// that cannot be read; answers that rejection text, or nothing when every field was read.
template <record::Described Record>
std::optional<std::string> read_arguments(const args::CommandArgs& arguments, std::string_view command, Record& out)
{
    static_assert(!record::TracksUnsent<Record> || record::field_count<Record> <= record::Unsent {}.size(),
        "a change records its left-out fields by their places");
    std::optional<std::string> refused;
    record::each_field<Record>([&](auto index, const auto& field) {
        using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
        constexpr record::Kind kind = std::get<decltype(index)::value>(record::Description<Record>::fields).kind;
        static_assert(kind != record::Kind::FalseIfAbsent, "a command argument is required or optional");
        static_assert((kind == record::Kind::Optional || kind == record::Kind::RequiredValue
                          || kind == record::Kind::KeptIfAbsent)
                == args::is_optional_argument<Member>::value,
            "an optional command argument or a required value is a std::optional member, a required one is not");
        if (refused)
            return;
        if constexpr (kind == record::Kind::KeptIfAbsent && record::TracksUnsent<Record>) {
            if (!arguments.is_bytes_payload() && !arguments.find(field.argument_key())) {
                (out.*record::Description<Record>::unsent).set(index);
                return;
            }
        }
        auto value
            = args::read_argument<typename ArgumentValue<kind, Member>::type>(arguments, command, field.argument_key());
        if (!value) {
            refused = std::move(value).error();
            return;
        }
        out.*(field.member) = std::move(*value);
    });
    return refused;
}

template <class Params, std::size_t States>
concept TakesArgumentsRecord = std::tuple_size_v<Params>
== States + 1 && record::Described<std::remove_cvref_t<std::tuple_element_t<States, Params>>>;

template <class Params, std::size_t States>
concept TakesNoArguments = std::tuple_size_v<Params>
== States;

// A function that takes, after its state arguments, one value per field of a described arguments record, in the
// record's order: the record is read and its fields are handed over one by one.
template <class Params, std::size_t States, class Arguments>
concept TakesArgumentsFields = record::Described<Arguments> && std::tuple_size_v<Params>
== States + record::field_count<Arguments>;

template <class Params, std::size_t States, class Arguments> struct ArgumentsOf {
    using type = Arguments;
};
template <class Params, std::size_t States> struct ArgumentsOf<Params, States, void> {
    using type = void;
};
template <class Params, std::size_t States>
requires TakesArgumentsRecord<Params, States>
struct ArgumentsOf<Params, States, void> {
    using type = std::remove_cvref_t<std::tuple_element_t<States, Params>>;
};

// What a command function is called with and answers: the arguments record read for it (void when it reads
// none) and the value of its result.
template <auto Function, class Arguments = void> struct CommandSignature {
    using params = typename FunctionTraits<decltype(Function)>::params;
    static constexpr std::size_t states = leading_state_count<params>();
    static constexpr bool locks = takes_connection<params, states>();
    using arguments = typename ArgumentsOf<params, states, Arguments>::type;
    using result = typename FunctionTraits<decltype(Function)>::result;
    using value = typename result::value_type;

    static_assert(std::is_void_v<Arguments> ? (TakesNoArguments<params, states> || TakesArgumentsRecord<params, states>)
                                            : TakesArgumentsFields<params, states, Arguments>,
        "a command function takes its state arguments, then at most one described arguments record, or one value "
        "per field of the arguments record named beside it");
    static_assert(!locks || std::same_as<typename result::error_type, AppError>,
        "a function that takes the connection answers a Result, so that a lock error reaches the page");
};

// Calls the function with its state arguments and the values; when it takes the connection, the lock is taken
// first and held for the call alone, so an exception escaping the function unwinds through it.
template <auto Function, class Signature, class... Values>
typename Signature::result call_command(CommandContext& context, Values&&... values)
{
    using Params = typename Signature::params;
    return [&]<std::size_t... S>(std::index_sequence<S...>)->typename Signature::result
    {
        if constexpr (Signature::locks) {
            auto lock = context.db.lock();
            if (!lock)
                return std::unexpected(std::move(lock).error());
            return Function(state_argument<std::tuple_element_t<S, Params>>(context, &lock->connection())...,
                std::forward<Values>(values)...);
        } else {
            return Function(
                state_argument<std::tuple_element_t<S, Params>>(context, nullptr)..., std::forward<Values>(values)...);
        }
    }
    (std::make_index_sequence<Signature::states> {});
}

// A command function takes its state arguments (`DbState&`, `db::Connection&`, `AppHandle&`, `DroppedPaths&`),
// then either nothing, or one described arguments record, or, when the table names the record beside it, one
// value per field of that record. The record is read key by key in its listed order before the function runs,
// and before the lock is taken.
template <FixedString Name, auto Function, class Arguments = void>
Answer wrap(CommandContext& context, const args::CommandArgs& arguments)
{
    using Signature = CommandSignature<Function, Arguments>;
    using Params = typename Signature::params;
    if constexpr (std::is_void_v<typename Signature::arguments>) {
        return guarded(context, [&] { return answer_result(call_command<Function, Signature>(context)); });
    } else {
        using Record = typename Signature::arguments;
        Record record {};
        if (auto refused = read_arguments(arguments, Name.view(), record))
            return Answer::rejected_text(*refused);
        if constexpr (TakesArgumentsRecord<Params, Signature::states> && std::is_void_v<Arguments>) {
            return guarded(
                context, [&] { return answer_result(call_command<Function, Signature>(context, std::move(record))); });
        } else {
            return guarded(context, [&] {
                return std::apply(
                    [&](const auto&... field) {
                        return answer_result(
                            call_command<Function, Signature>(context, std::move(record.*(field.member))...));
                    },
                    record::Description<Record>::fields);
            });
        }
    }
}

}
