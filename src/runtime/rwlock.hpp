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
// Many readers or one writer, granted in order of request: a queued writer
// holds back the readers that come after it.
class RwLockCore {
 public:
  bool try_read();
  bool try_write();
  Task<void> read();
  Task<void> write();
  // false when `limit` passes first; the waiter has then left the queue.
  Task<bool> read_for(Clock::duration limit);
  Task<bool> write_for(Clock::duration limit);
  void unlock_read();
  void unlock_write();

 private:
  Task<void> acquire(bool writer);
  void grant(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  WaitQueue waiters_;  // tag: 1 for a writer
  std::size_t readers_ = 0;
  bool writer_ = false;
};

template <bool Write>
class RwGuardBase {
 public:
  RwGuardBase(RwGuardBase&& other) noexcept : core_(std::exchange(other.core_, nullptr)) {}
  RwGuardBase& operator=(RwGuardBase&& other) noexcept {
    if (this != &other) {
      release();
      core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
  }
  ~RwGuardBase() { release(); }

 protected:
  explicit RwGuardBase(RwLockCore& core) : core_(&core) {}
  void release() {
    if (!core_) return;
    if constexpr (Write) {
      std::exchange(core_, nullptr)->unlock_write();
    } else {
      std::exchange(core_, nullptr)->unlock_read();
    }
  }
  RwLockCore* core_;
};
}  // namespace detail

template <class T>
class ReadGuard : detail::RwGuardBase<false> {
 public:
  ReadGuard(ReadGuard&&) noexcept = default;
  ReadGuard& operator=(ReadGuard&&) noexcept = default;
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

 private:
  template <class>
  friend class AsyncRwLock;
  ReadGuard(detail::RwLockCore& core, const T& value) : RwGuardBase(core), value_(&value) {}
  const T* value_;
};

template <class T>
class WriteGuard : detail::RwGuardBase<true> {
 public:
  WriteGuard(WriteGuard&&) noexcept = default;
  WriteGuard& operator=(WriteGuard&&) noexcept = default;
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  template <class>
  friend class AsyncRwLock;
  WriteGuard(detail::RwLockCore& core, T& value) : RwGuardBase(core), value_(&value) {}
  T* value_;
};

// A reader-writer lock that parks the waiting task, not its thread, around a
// value of T (std::monostate for a bare lock). Guards release when they go.
template <class T = std::monostate>
class AsyncRwLock {
 public:
  template <class... A>
  explicit AsyncRwLock(A&&... args) : value_(std::forward<A>(args)...) {}
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  Task<ReadGuard<T>> read() {
    co_await core_.read();
    co_return ReadGuard<T>(core_, value_);
  }
  Task<WriteGuard<T>> write() {
    co_await core_.write();
    co_return WriteGuard<T>(core_, value_);
  }
  // None when the lock was not obtained within `limit`.
  Task<std::optional<ReadGuard<T>>> read_for(Clock::duration limit) {
    std::optional<ReadGuard<T>> guard;
    const bool obtained = co_await core_.read_for(limit);
    if (obtained) guard.emplace(ReadGuard<T>(core_, value_));
    co_return guard;
  }
  Task<std::optional<WriteGuard<T>>> write_for(Clock::duration limit) {
    std::optional<WriteGuard<T>> guard;
    const bool obtained = co_await core_.write_for(limit);
    if (obtained) guard.emplace(WriteGuard<T>(core_, value_));
    co_return guard;
  }
  std::optional<ReadGuard<T>> try_read() {
    if (!core_.try_read()) return std::nullopt;
    return ReadGuard<T>(core_, value_);
  }
  std::optional<WriteGuard<T>> try_write() {
    if (!core_.try_write()) return std::nullopt;
    return WriteGuard<T>(core_, value_);
  }

 private:
  detail::RwLockCore core_;
  T value_;
};

}  // namespace quorvel::runtime
