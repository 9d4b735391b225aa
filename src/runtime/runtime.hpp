// The runtime: the event loop, tasks, channels, timers and the synchronised clock.

#pragma once

#include <exception>
#include <utility>

#include "runtime/spawn.hpp"
#include "runtime/task.hpp"

namespace quorvel::runtime {

struct RuntimeOptions {
  unsigned worker_threads = 0;     // 0: four
  unsigned blocking_threads = 32;  // the pool of spawn_blocking
};

// The process-wide runtime. stop() cancels every task still running, waits
// for them to unwind and joins the threads; start() may follow again.
void start(RuntimeOptions options = {});
void stop();
bool running();
// True on the runtime's own worker threads.
bool on_runtime_thread();

// Starts the runtime for a scope (main, a test fixture).
class ScopedRuntime {
 public:
  explicit ScopedRuntime(RuntimeOptions options = {}) { start(options); }
  ~ScopedRuntime() { stop(); }
  ScopedRuntime(const ScopedRuntime&) = delete;
  ScopedRuntime& operator=(const ScopedRuntime&) = delete;
};

namespace detail {
// Throws std::logic_error when called on a runtime worker thread.
void refuse_runtime_thread(const char* what);
}  // namespace detail

// Runs `task` on the runtime and blocks the calling thread until it ends;
// its exception is rethrown here. Never call it on a runtime thread.
template <class T>
T block_on(Task<T> task) {
  detail::refuse_runtime_thread("block_on");
  auto state = detail::start(std::move(task), false);
  state->done.wait_blocking();
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

}  // namespace quorvel::runtime
