#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "support/quorvel_process.hpp"

namespace quorvel::testing {

// SIGKILL for a child, sent once armed and its delay has passed. Gone before
// that, it sends nothing, so a test that fails or throws meanwhile neither
// aborts on a joinable thread nor kills a process it no longer owns; the
// child itself goes with its QuorvelProcess. Declare it after the process.
class DeferredKill {
 public:
  explicit DeferredKill(const QuorvelProcess& process) : process_(process), thread_([this] { run(); }) {}
  ~DeferredKill() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  DeferredKill(const DeferredKill&) = delete;
  DeferredKill& operator=(const DeferredKill&) = delete;

  // The first call sets the moment; later ones change nothing.
  void arm(std::chrono::milliseconds delay) {
    {
      std::lock_guard lock(mutex_);
      if (!at_) at_ = std::chrono::steady_clock::now() + delay;
    }
    changed_.notify_all();
  }
  bool armed() const {
    std::lock_guard lock(mutex_);
    return at_.has_value();
  }
  // Set before the signal goes, so whoever sees the child gone sees it too.
  bool fired() const { return fired_.load(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ended_ || at_; });
    if (ended_ || changed_.wait_until(lock, *at_, [&] { return ended_; })) return;
    fired_.store(true);
    process_.signal(SIGKILL);
  }

  const QuorvelProcess& process_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> at_;
  bool ended_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace quorvel::testing
