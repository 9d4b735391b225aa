#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/completion.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"

namespace quorvel::runtime {

namespace detail {

struct BlockingCore {
  Completion done;
  std::exception_ptr error;  // written before `done` is set
};

template <class R>
struct BlockingState : BlockingCore, ValueSlot<R> {};

// Runs `job` on the blocking pool; `job` records its own outcome.
void post_blocking(std::function<void()> job);
// Awaits `core`; rethrows the job's exception.
Task<void> await_blocking(std::shared_ptr<BlockingCore> core);

template <class F>
Task<std::invoke_result_t<F&>> run_blocking(std::shared_ptr<F> callable) {
  using R = std::invoke_result_t<F&>;
  auto state = std::make_shared<BlockingState<R>>();
  post_blocking([state, callable] {
    try {
      if constexpr (std::is_void_v<R>) {
        (*callable)();
      } else {
        state->value.emplace((*callable)());
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done.set();
  });
  co_await await_blocking(state);
  if constexpr (!std::is_void_v<R>) co_return std::move(*state->value);
}

}  // namespace detail

// Runs `f` on the blocking pool and awaits its value; an exception of `f`
// is rethrown to the awaiting task. A task cancelled while it waits stops
// waiting; `f` still runs to its end and its value is dropped.
// `f` goes to the heap at once, so no coroutine frame holds the closure
// itself; the shared pointer also makes any F copyable for std::function.
template <class F>
Task<std::invoke_result_t<F&>> spawn_blocking(F f) {
  return detail::run_blocking(std::make_shared<F>(std::move(f)));
}

}  // namespace quorvel::runtime
