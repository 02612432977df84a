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
#include "db/db_state.hpp"
#include "db/json_writer.hpp"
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

template <FixedString Name, auto Function, FixedString... Keys>
Answer wrap(CommandContext& context, const args::CommandArgs& arguments)
{
    using Params = typename FunctionTraits<decltype(Function)>::params;
    constexpr std::size_t states = leading_state_count<Params>();
    static_assert(std::tuple_size_v<Params> - states == sizeof...(Keys),
        "every JSON argument of a command function needs exactly one key");
    constexpr std::array<std::string_view, sizeof...(Keys)> keys = { Keys.view()... };

    return [&]<std::size_t... S, std::size_t... I>(std::index_sequence<S...>, std::index_sequence<I...>)->Answer
    {
        std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<states + I, Params>>>...> values;
        std::optional<std::string> refused;
        [[maybe_unused]] auto read = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            if (refused)
                return;
            using Value = std::remove_cvref_t<std::tuple_element_t<states + K, Params>>;
            auto value = args::read_argument<Value>(arguments, Name.view(), keys[K]);
            if (!value) {
                refused = std::move(value).error();
                return;
            }
            std::get<K>(values).emplace(std::move(*value));
        };
        (read(std::integral_constant<std::size_t, I> {}), ...);
        if (refused)
            return Answer::rejected_text(*refused);
        try {
            return answer_result(Function(
                state_argument<std::tuple_element_t<S, Params>>(context)..., std::move(*std::get<I>(values))...));
        } catch (const std::exception& error) {
            return answer_internal_failure(context, error.what());
        } catch (...) {
            return answer_internal_failure(context, "unknown exception");
        }
    }
    (std::make_index_sequence<states> {}, std::make_index_sequence<sizeof...(Keys)> {});
}

}
