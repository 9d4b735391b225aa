#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "runtime/blocking.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "shell/answer.hpp"
#include "utils/json/convert.hpp"
#include "wallet/secret_text.hpp"
#include "wallet/wipe.hpp"

// The frame every command handler follows: read the arguments in the
// command's order (the first fault answers and the body never runs), run the
// body, answer its value as JSON or its error text unchanged.
//
//   dispatcher.add("update_config",
//                  command(update_config_row, arg<std::string>("key"), arg<std::string>("value")));
//
// Argument kinds: a JSON type (std::string, bool, double, the integers,
// nlohmann::json for any value), std::optional of one (missing or null gives
// none), a record with `static Result<T> from_value(const nlohmann::json&)`,
// and wallet::SecretText (or an optional one) for a text that is wiped from
// the call's payload as soon as it is read.
//
// Answers: Status answers null; Result<T> its error or the value; a value of
// a JSON type, nlohmann::json included (an assembled object, keys ascending),
// as that JSON; any other value through its write_json (records keep their
// declared field order); a shell::Answer as it is. A number that is not
// finite is written as null.
namespace quorvel::commands {

template <class T>
struct Arg {
  std::string_view key;
};

template <class T>
constexpr Arg<T> arg(std::string_view key) {
  return Arg<T>{key};
}

namespace frame_detail {

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<runtime::Task<T>> : std::true_type {};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<runtime::Result<T>> : std::true_type {};

template <class T>
concept JsonNative = std::same_as<T, nlohmann::json> || std::same_as<T, std::string> || std::same_as<T, bool> ||
                     std::is_arithmetic_v<T> || std::same_as<T, std::nullptr_t>;

template <class T>
concept RecordArgument = requires(const nlohmann::json& value) {
  { T::from_value(value) } -> std::same_as<runtime::Result<T>>;
};

template <class T>
struct ArgReader {
  static runtime::Result<T> read(CommandCall& call, std::string_view key) {
    if constexpr (RecordArgument<T>) {
      return call.arguments().required_with<T>(key, T::from_value);
    } else {
      return call.arguments().required<T>(key);
    }
  }
};

template <class T>
struct ArgReader<std::optional<T>> {
  static runtime::Result<std::optional<T>> read(CommandCall& call, std::string_view key) {
    return call.arguments().optional<T>(key);
  }
};

// Texts and numbers inside `value` overwritten: a key may come as text or
// as a byte array.
inline void wipe_json(nlohmann::json& value) {
  if (value.is_string()) {
    wallet::wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (nlohmann::json& inner : value) wipe_json(inner);
  } else if (value.is_number()) {
    value = 0;
  }
}

template <>
struct ArgReader<wallet::SecretText> {
  static runtime::Result<wallet::SecretText> read(CommandCall& call, std::string_view key) {
    auto secret = call.arguments().required_with<wallet::SecretText>(
        key, [](const nlohmann::json& value) -> runtime::Result<wallet::SecretText> {
          if (!value.is_string()) return runtime::Error{shell::convert_argument<std::string>(value).error()};
          return wallet::SecretText(value.get_ref<const std::string&>());
        });
    if (secret.ok()) {
      wallet::wipe(call.args[std::string(key)].get_ref<std::string&>());
    } else if (const auto refused = call.args.is_object() ? call.args.find(key) : call.args.end();
               refused != call.args.end()) {
      // The refusal names only the value's type; the value goes from the payload all the same.
      wipe_json(*refused);
      call.args.erase(refused);
    }
    return secret;
  }
};

// An optional secret: absent or null is none; a text is wiped from the
// payload once read.
template <>
struct ArgReader<std::optional<wallet::SecretText>> {
  static runtime::Result<std::optional<wallet::SecretText>> read(CommandCall& call, std::string_view key) {
    const auto present = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (present == call.args.end() || present->is_null()) return std::optional<wallet::SecretText>{};
    auto secret = ArgReader<wallet::SecretText>::read(call, key);
    if (!secret.ok()) return runtime::Error{secret.error()};
    return std::optional<wallet::SecretText>(std::move(secret).value());
  }
};

// Reads the arguments into `values` in order; the first fault is kept and the
// rest are not read.
template <class Values, class... T, std::size_t... I>
std::optional<std::string> read_in_order(CommandCall& call, Values& values, std::index_sequence<I...>,
                                         const Arg<T>&... args) {
  std::optional<std::string> fault;
  const auto read_one = [&](auto& slot, const auto& arg) {
    if (fault) return;
    using Kind = typename std::decay_t<decltype(slot)>::value_type;
    auto value = ArgReader<Kind>::read(call, arg.key);
    if (!value.ok()) {
      fault = value.error();
      return;
    }
    slot.emplace(std::move(value).value());
  };
  (read_one(std::get<I>(values), args), ...);
  return fault;
}

}  // namespace frame_detail

// The answer of a body's outcome.
template <class R>
shell::Answer answer_of(R outcome) {
  using V = std::decay_t<R>;
  if constexpr (std::same_as<V, shell::Answer>) {
    return outcome;
  } else if constexpr (std::same_as<V, runtime::Status>) {
    if (!outcome.ok()) return shell::Answer::failure(outcome.error());
    return nlohmann::json(nullptr);
  } else if constexpr (frame_detail::IsResult<V>::value) {
    if (!outcome.ok()) return shell::Answer::failure(outcome.error());
    return answer_of(std::move(outcome).value());
  } else if constexpr (frame_detail::JsonNative<V>) {
    return nlohmann::json(std::move(outcome));
  } else {
    return shell::Answer::raw(utils::json::to_text(outcome));
  }
}

template <class R>
runtime::Task<shell::Answer> answer_when_done(runtime::Task<R> work) {
  auto outcome = co_await std::move(work);
  co_return answer_of(std::move(outcome));
}

namespace frame_detail {

// Not a coroutine's closure: body and arguments travel as parameters.
template <bool OnBlockingPool, class Body, class... T>
runtime::Task<shell::Answer> run_frame(Body body, CommandCall call, Arg<T>... args) {
  std::tuple<std::optional<T>...> values;
  const std::optional<std::string> fault = read_in_order(call, values, std::index_sequence_for<T...>{}, args...);
  if (fault) co_return shell::Answer::failure(*fault);
  auto invoke = [body = std::move(body), values = std::move(values)]() mutable {
    return std::apply([&](auto&... slot) { return body(std::move(*slot)...); }, values);
  };
  if constexpr (OnBlockingPool) {
    auto outcome = co_await runtime::spawn_blocking(std::move(invoke));
    co_return answer_of(std::move(outcome));
  } else if constexpr (IsTask<decltype(invoke())>::value) {
    auto outcome = co_await invoke();
    co_return answer_of(std::move(outcome));
  } else {
    co_return answer_of(invoke());
  }
}

}  // namespace frame_detail

// A handler whose body runs in the command's own task (a coroutine, or a
// plain function that neither blocks nor waits).
template <class Body, class... T>
CommandHandler command(Body body, Arg<T>... args) {
  return [body = std::move(body), args...](CommandCall call) {
    return frame_detail::run_frame<false>(body, std::move(call), args...);
  };
}

// A handler whose plain body reads or writes files, run on the blocking pool.
template <class Body, class... T>
CommandHandler blocking_command(Body body, Arg<T>... args) {
  return [body = std::move(body), args...](CommandCall call) {
    return frame_detail::run_frame<true>(body, std::move(call), args...);
  };
}

}  // namespace quorvel::commands
