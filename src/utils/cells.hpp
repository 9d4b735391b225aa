#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/result.hpp"

namespace quorvel::utils {

// A process-wide value that is set once and then only read. Constant-initialised,
// so a namespace-scope cell exists before any code runs and counts as empty.
template <class T>
class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The stored value, or null while the cell is empty. Never blocks.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // Stores `value` unless a value is stored already; true when this call stored it.
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    publish(std::move(value));
    return true;
  }

  // The stored value; the first caller builds it with `make`, concurrent first
  // callers wait for that one build and share its value.
  template <class F>
  const T& get_or_init(F&& make) {
    if (const T* v = get()) return *v;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) publish(std::forward<F>(make)());
    return *value_;
  }

  // As get_or_init with a `make` that answers Result<T>: a failure is passed
  // on and leaves the cell empty, so a later call tries again.
  template <class F>
  runtime::Result<T> get_or_try_init(F&& make) {
    if (const T* v = get()) return *v;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      runtime::Result<T> made = std::forward<F>(make)();
      if (!made.ok()) return made;
      publish(std::move(made).value());
    }
    return *value_;
  }

 private:
  void publish(T value) {
    value_.emplace(std::move(value));
    ready_.store(true, std::memory_order_release);
  }

  std::mutex mutex_;
  std::atomic<bool> ready_{false};
  std::optional<T> value_;
};

// A process-wide slot whose value is replaced by each set and copied out by each
// get (typically a shared_ptr). The lock covers only the copy or the swap; the
// replaced value is released after the lock is let go.
template <class T>
class SharedCell {
 public:
  constexpr SharedCell() = default;
  SharedCell(const SharedCell&) = delete;
  SharedCell& operator=(const SharedCell&) = delete;

  void set(T value) {
    std::optional<T> previous(std::move(value));
    {
      std::lock_guard lock(mutex_);
      value_.swap(previous);
    }
  }

  // Empties the slot, as before the first set.
  void reset() {
    std::optional<T> previous;
    {
      std::lock_guard lock(mutex_);
      value_.swap(previous);
    }
  }

  // A copy of the held value, or none before the first set.
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace quorvel::utils
