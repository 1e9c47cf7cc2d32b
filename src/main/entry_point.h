#pragma once
// The mechanism shared by every command entry point: decode the arguments by
// key in a fixed order, run the body, and answer the call exactly once.

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/app_handle.h"
#include "runtime/runtime.h"
#include "shell/invoke_request.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "support/result.h"

namespace quelby {

// The arguments of one call as the entry point sees them.
struct CommandCall {
    std::string_view command;
    // The arguments object; nullptr when the call carried raw bytes.
    const json::Value* args = nullptr;
};

// "invalid args `KEY` for command `NAME`: " + reason.
std::string invalid_args_text(const CommandCall& call, std::string_view key,
                              std::string_view reason);

// The member `key` of the arguments, nullptr when absent; the failure text
// when the call carried raw bytes.
Result<const json::Value*> find_argument(const CommandCall& call, std::string_view key);

template <class T>
struct is_optional_argument : std::false_type {};
template <class T>
struct is_optional_argument<std::optional<T>> : std::true_type {};

// Decodes argument `key` as T: a missing key fails (an optional T may be
// absent or null), and so does a value of the wrong type.
template <class T>
Result<T> decode_argument(const CommandCall& call, std::string_view key) {
    auto found = find_argument(call, key);
    if (!found) return fail(found.error());
    const json::Value* value = *found;
    const json::Decoder decoder(json::Decoder::Source::Arguments);
    if constexpr (is_optional_argument<T>::value) {
        if (value == nullptr || value->kind == json::Value::Kind::Null) return T{};
        typename T::value_type inner{};
        using json::decode;
        if (auto status = decode(decoder, *value, inner); !status) {
            return fail(invalid_args_text(call, key, status.error()));
        }
        return T{std::move(inner)};
    } else {
        if (value == nullptr) {
            return fail(invalid_args_text(call, key,
                                          "command " + std::string(call.command) +
                                              " missing required key " + std::string(key)));
        }
        T out{};
        using json::decode;
        if (auto status = decode(decoder, *value, out); !status) {
            return fail(invalid_args_text(call, key, status.error()));
        }
        return out;
    }
}

// Decodes the keys in order into a tuple; the first failure ends it.
template <class... Args, std::size_t... I>
Result<std::tuple<Args...>> decode_arguments(
    const CommandCall& call, const std::array<std::string_view, sizeof...(Args)>& keys,
    std::index_sequence<I...>) {
    std::tuple<std::optional<Args>...> slots;
    std::string error;
    const bool ok = ([&] {
        auto decoded = decode_argument<Args>(call, keys[I]);
        if (!decoded) {
            error = decoded.error();
            return false;
        }
        std::get<I>(slots) = std::move(*decoded);
        return true;
    }() && ...);
    if (!ok) return fail(error);
    return std::tuple<Args...>(std::move(*std::get<I>(slots))...);
}

// A command as the dispatcher knows it: its name and how to start it.
struct CommandSpec {
    std::string_view name;
    // Called on a worker thread with the parsed call; answers through `respond`.
    std::function<void(const CommandCall&, const AppHandle&,
                       std::function<void(shell::InvokeReply)>)>
        start;
};

// A reply writer gives a JSON value, or (for large replies) the compact text
// itself.
template <class Written>
concept ReplyForm = std::same_as<Written, json::Json> || std::same_as<Written, std::string>;

// Turns a body's outcome into the answer: the reply's JSON text, or the message.
template <class Reply, ReplyForm Written>
shell::InvokeReply make_reply(const Result<Reply>& outcome,
                              Result<Written> (*writer)(const Reply&)) {
    if (!outcome) return {false, outcome.error()};
    auto value = writer(*outcome);
    if (!value) return {false, value.error()};
    if constexpr (std::same_as<Written, std::string>) {
        return {true, std::move(*value)};
    } else {
        auto text = json::write_compact(*value);
        if (!text) return {false, text.error()};
        return {true, std::move(*text)};
    }
}

namespace detail {

// Decodes the call's arguments, then hands the body (bound to them) and the
// answer callback to `run`; a decoding failure is answered at once.
template <class Reply, ReplyForm Written, class... Args, class Run>
CommandSpec command(std::string_view name, Result<Reply> (*body)(const AppHandle&, Args...),
                    std::array<std::string_view, sizeof...(Args)> keys,
                    Result<Written> (*writer)(const Reply&), Run run) {
    return CommandSpec{
        name, [body, keys, writer, run](const CommandCall& call, const AppHandle& app,
                                        std::function<void(shell::InvokeReply)> respond) {
            auto decoded = decode_arguments<std::decay_t<Args>...>(
                call, keys, std::index_sequence_for<Args...>{});
            if (!decoded) {
                respond({false, decoded.error()});
                return;
            }
            std::function<Result<Reply>()> bound = [body, app,
                                                    arguments = std::move(*decoded)]() mutable {
                return std::apply([&](auto&... values) { return body(app, std::move(values)...); },
                                  arguments);
            };
            run(std::move(bound), [respond = std::move(respond), writer](Result<Reply> outcome) {
                respond(make_reply(outcome, writer));
            });
        }};
}

}  // namespace detail

// A command whose body runs as one job on the blocking pool.
template <class Reply, ReplyForm Written, class... Args>
CommandSpec blocking_command(std::string_view name,
                             Result<Reply> (*body)(const AppHandle&, Args...),
                             std::array<std::string_view, sizeof...(Args)> keys,
                             Result<Written> (*writer)(const Reply&)) {
    return detail::command(
        name, body, keys, writer,
        [](std::function<Result<Reply>()> job, std::function<void(Result<Reply>)> done) {
            Runtime::shared().spawn_blocking<Reply>(std::move(job), std::move(done));
        });
}

// A command whose body runs directly inside its own worker task.
template <class Reply, ReplyForm Written, class... Args>
CommandSpec task_command(std::string_view name, Result<Reply> (*body)(const AppHandle&, Args...),
                         std::array<std::string_view, sizeof...(Args)> keys,
                         Result<Written> (*writer)(const Reply&)) {
    return detail::command(
        name, body, keys, writer,
        [](std::function<Result<Reply>()> job, std::function<void(Result<Reply>)> done) {
            const std::uint64_t number = Runtime::shared().next_task_number();
            Result<Reply> outcome = fail(std::string());
            try {
                outcome = job();
            } catch (...) {
                outcome = fail(Runtime::panic_text(number, std::current_exception()));
            }
            done(std::move(outcome));
        });
}

}  // namespace quelby
