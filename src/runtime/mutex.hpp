#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "runtime/clock.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_queue.hpp"

namespace quorvel::runtime {

namespace detail {
// First come, first served: an unlock hands the lock to the oldest waiter.
class MutexCore {
 public:
  bool try_lock();
  Task<void> lock();
  // false when `limit` passes first; the waiter has then left the queue.
  Task<bool> lock_for(Clock::duration limit);
  void unlock();
  std::size_t waiting();

 private:
  void hand_over(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  WaitQueue waiters_;
  bool locked_ = false;
};
}  // namespace detail

template <class T>
class MutexGuard {
 public:
  MutexGuard(MutexGuard&& other) noexcept
      : core_(std::exchange(other.core_, nullptr)), value_(other.value_) {}
  MutexGuard& operator=(MutexGuard&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::exchange(other.core_, nullptr);
      value_ = other.value_;
    }
    return *this;
  }
  ~MutexGuard() { release(); }

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  template <class>
  friend class AsyncMutex;
  MutexGuard(detail::MutexCore& core, T& value) : core_(&core), value_(&value) {}
  void release() {
    if (core_) std::exchange(core_, nullptr)->unlock();
  }
  detail::MutexCore* core_;
  T* value_;
};

// A mutex that parks the waiting task, not its thread, around a value of T
// (std::monostate for a bare lock). Guards unlock when they go.
template <class T = std::monostate>
class AsyncMutex {
 public:
  template <class... A>
  explicit AsyncMutex(A&&... args) : value_(std::forward<A>(args)...) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  Task<MutexGuard<T>> lock() {
    co_await core_.lock();
    co_return MutexGuard<T>(core_, value_);
  }
  // None when the lock was not obtained within `limit`.
  Task<std::optional<MutexGuard<T>>> lock_for(Clock::duration limit) {
    std::optional<MutexGuard<T>> guard;
    const bool obtained = co_await core_.lock_for(limit);
    if (obtained) guard.emplace(MutexGuard<T>(core_, value_));
    co_return guard;
  }
  std::optional<MutexGuard<T>> try_lock() {
    if (!core_.try_lock()) return std::nullopt;
    return MutexGuard<T>(core_, value_);
  }
  // The tasks queued for the lock now, so that a test can see a wait begin.
  std::size_t waiting() { return core_.waiting(); }

 private:
  detail::MutexCore core_;
  T value_;
};

}  // namespace quorvel::runtime
