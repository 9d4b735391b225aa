#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::runtime {

// Suspends the task, not its thread.
Task<void> sleep_for(Clock::duration duration);
Task<void> sleep_until(Clock::time_point deadline);

// The error text of a with_timeout that ran out.
inline constexpr const char* kTimedOut = "deadline has elapsed";

namespace detail {
// Runs `op` against `deadline`. true: `op` ran to its end. false: the
// deadline came first and `op` was cancelled and has unwound. An exception of
// `op` that came before the deadline is rethrown.
Task<bool> race_deadline(Clock::time_point deadline, Task<void> op);
}  // namespace detail

// Awaits `op` for at most `limit` (counted from the first await). When the
// limit passes first, `op` is cancelled at its current await (a parked
// waiter leaves its queue) and the result is the error kTimedOut.
template <class T>
Task<Result<T>> with_timeout(Clock::duration limit, Task<T> op) {
  const auto deadline = Clock::now() + limit;
  if constexpr (std::is_void_v<T>) {
    const bool finished = co_await detail::race_deadline(deadline, std::move(op));
    co_return finished ? Status{} : Status::failure(kTimedOut);
  } else {
    std::optional<T> out;
    co_await detail::race_deadline(deadline, detail::store_into<T>(out, std::move(op)));
    if (out) co_return Result<T>(std::move(*out));
    co_return Result<T>::failure(kTimedOut);
  }
}

}  // namespace quorvel::runtime
