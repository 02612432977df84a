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

template <class T>
inline constexpr bool is_state_argument
    = std::same_as<T, DbState&> || std::same_as<T, AppHandle&> || std::same_as<T, DroppedPaths&>;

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

template <class T> T state_argument(CommandContext& context)
{
    if constexpr (std::same_as<T, DbState&>)
        return context.db;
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
        return Answer::success(to_json_text(*result));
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
    std::optional<std::string> refused;
    record::each_field<Record>([&](auto index, const auto& field) {
        using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
        constexpr record::Kind kind = std::get<decltype(index)::value>(record::Description<Record>::fields).kind;
        static_assert(kind != record::Kind::FalseIfAbsent, "a command argument is required or optional");
        static_assert((kind == record::Kind::Optional || kind == record::Kind::RequiredValue)
                == args::is_optional_argument<Member>::value,
            "an optional command argument or a required value is a std::optional member, a required one is not");
        if (refused)
            return;
        auto value = args::read_argument<typename ArgumentValue<kind, Member>::type>(arguments, command, field.name);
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

// A command function takes its state arguments (`DbState&`, `AppHandle&`, `DroppedPaths&`), then either nothing or
// one described arguments record; the record is read key by key in its listed order before the function runs.
template <FixedString Name, auto Function> Answer wrap(CommandContext& context, const args::CommandArgs& arguments)
{
    using Params = typename FunctionTraits<decltype(Function)>::params;
    constexpr std::size_t states = leading_state_count<Params>();
    static_assert(TakesNoArguments<Params, states> || TakesArgumentsRecord<Params, states>,
        "a command function takes its state arguments, then at most one described arguments record");
    return [&]<std::size_t... S>(std::index_sequence<S...>)->Answer
    {
        if constexpr (TakesNoArguments<Params, states>) {
            return guarded(context,
                [&] { return answer_result(Function(state_argument<std::tuple_element_t<S, Params>>(context)...)); });
        } else {
            using Record = std::remove_cvref_t<std::tuple_element_t<states, Params>>;
            Record record {};
            if (auto refused = read_arguments(arguments, Name.view(), record))
                return Answer::rejected_text(*refused);
            return guarded(context, [&] {
                return answer_result(
                    Function(state_argument<std::tuple_element_t<S, Params>>(context)..., std::move(record)));
            });
        }
    }
    (std::make_index_sequence<states> {});
}

}
