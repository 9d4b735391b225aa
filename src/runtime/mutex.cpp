#include "runtime/mutex.hpp"

#include "runtime/time.hpp"

namespace quorvel::runtime::detail {

bool MutexCore::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

Task<void> MutexCore::lock() {
  std::unique_lock lock(mutex_);
  if (!locked_) {
    locked_ = true;
    co_return;
  }
  // Woken means handed over: locked_ stays true for this task.
  const bool woken = co_await waiters_.wait(lock);
  if (!woken) {
    hand_over(lock);
    throw_cancelled();
  }
}

Task<bool> MutexCore::lock_for(Clock::duration limit) {
  co_return co_await race_deadline(Clock::now() + limit, lock());
}

void MutexCore::unlock() {
  std::unique_lock lock(mutex_);
  hand_over(lock);
}

std::size_t MutexCore::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void MutexCore::hand_over(std::unique_lock<std::mutex>&) {
  if (waiters_.empty()) {
    locked_ = false;
  } else {
    waiters_.wake_one();
  }
}

}  // namespace quorvel::runtime::detail
