#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "database/pool/db_operation.hpp"
#include "database/pool/operation_table.hpp"
#include "runtime/result.hpp"

// How both workers turn a database call's outcome into an operation's reply.
namespace quorvel::database::worker {

// The outcome as the reply's type, a failure's text behind `prefix`.
template <class T, class R>
runtime::Result<T> prefixed(runtime::Result<R> outcome, const char* prefix) {
  if (!outcome.ok()) return runtime::Result<T>::failure(std::string(prefix) + outcome.error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    static_assert(!std::is_void_v<R>, "a value reply needs a value");
    return runtime::Result<T>(T(std::move(outcome).value()));
  }
}

// Replies with the outcome under the operation's own prefix. Fails when the
// caller stopped waiting.
template <class Op, class R>
runtime::Status answer(Op& operation, runtime::Result<R> outcome) {
  using T = typename decltype(Op::reply)::value_type;
  return operation.reply.send(prefixed<T>(std::move(outcome), error_prefix_of<Op>));
}

// Replies with a failure of the database call under the operation's prefix.
template <class Op>
runtime::Status fail(Op& operation, const std::string& error) {
  using T = typename decltype(Op::reply)::value_type;
  return operation.reply.send(runtime::Result<T>::failure(std::string(error_prefix_of<Op>) + error));
}

// Replies with a value that cannot fail.
template <class Op, class V>
runtime::Status answer_value(Op& operation, V value) {
  using T = typename decltype(Op::reply)::value_type;
  return operation.reply.send(runtime::Result<T>(T(std::move(value))));
}

template <class Op>
runtime::Status answer_done(Op& operation) {
  return operation.reply.send(runtime::Status{});
}

}  // namespace quorvel::database::worker
