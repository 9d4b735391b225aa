#pragma once

#include <functional>
#include <thread>

namespace quorvel::shell {

// While it lives, each SIGINT or SIGTERM calls `on_signal` on a thread of its
// own (never inside the signal handler).
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> on_signal_;
  std::thread watcher_;
};

}  // namespace quorvel::shell
