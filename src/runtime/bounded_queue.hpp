#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/task.hpp"
#include "runtime/wait_queue.hpp"

namespace quorvel::runtime {

// A FIFO queue between tasks that holds at most `capacity` values: a push
// waits while it is full, a pop while it is empty. Once closed, pushes are
// refused and pops drain what is left, then give none. Shared by reference;
// it must outlive every task that waits on it.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // False when the queue was closed first; the value is then dropped. A
  // cancelled push leaves nothing in the queue.
  Task<bool> push(T value) {
    std::unique_lock lock(mutex_);
    while (items_.size() >= capacity_ && !closed_) {
      const bool woken = co_await not_full_.wait(lock);
      if (!woken) {
        not_full_.wake_one();  // the room it was woken for goes to the next pusher
        detail::throw_cancelled();
      }
    }
    if (closed_) co_return false;
    items_.push_back(std::move(value));
    detail::WaitQueue::Deferred woken;
    not_empty_.wake_one(woken);
    lock.unlock();
    co_return true;
  }

  // The oldest value; none once closed and empty. A cancelled pop takes nothing.
  Task<std::optional<T>> pop() {
    std::unique_lock lock(mutex_);
    while (items_.empty() && !closed_) {
      const bool woken = co_await not_empty_.wait(lock);
      if (!woken) {
        not_empty_.wake_one();
        detail::throw_cancelled();
      }
    }
    if (items_.empty()) co_return std::nullopt;
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    not_full_.wake_one();
    co_return value;
  }

  // The oldest value if one is queued; never waits.
  std::optional<T> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    std::optional<T> value(std::move(items_.front()));
    items_.pop_front();
    not_full_.wake_one();
    return value;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.wake_all();
    not_full_.wake_all();
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  detail::WaitQueue not_empty_;
  detail::WaitQueue not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace quorvel::runtime
