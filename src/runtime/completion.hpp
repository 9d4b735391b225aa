#pragma once

#include <condition_variable>
#include <mutex>

#include "runtime/task.hpp"
#include "runtime/wait_queue.hpp"

namespace quorvel::runtime::detail {

// An event that is set once; tasks await it, plain threads block on it.
// Whatever the setter wrote before set() is visible to every waiter after.
class Completion {
 public:
  void set();
  bool is_set() const;
  // Cancellation withdraws the waiter and throws; the event stays as it was.
  Task<void> wait();
  void wait_blocking();

 private:
  mutable std::mutex mutex_;
  std::condition_variable blocked_;
  WaitQueue waiters_;
  bool set_ = false;
};

}  // namespace quorvel::runtime::detail
