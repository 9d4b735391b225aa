/*
 * Keeps a reader count and a writer flag under one mutex and hands the lock on in queue order. A
 * request that finds it free takes it at once; otherwise it parks in the wait queue. Whoever
 * unlocks, withdraws or gives back runs grant(), which records the new holder before waking it, so
 * a resumed waiter already owns the lock.
 */
#include "runtime/rwlock.hpp"

#include "runtime/time.hpp"

namespace quorvel::runtime::detail {
namespace {
constexpr std::int64_t kReader = 0;
constexpr std::int64_t kWriter = 1;
}  // namespace

bool RwLockCore::try_read() {
  std::lock_guard lock(mutex_);
  if (writer_ || !waiters_.empty()) return false;
  ++readers_;
  return true;
}

bool RwLockCore::try_write() {
  std::lock_guard lock(mutex_);
  if (writer_ || readers_ > 0 || !waiters_.empty()) return false;
  writer_ = true;
  return true;
}

Task<void> RwLockCore::read() { return acquire(false); }
Task<void> RwLockCore::write() { return acquire(true); }

Task<void> RwLockCore::acquire(bool writer) {
  std::unique_lock lock(mutex_);
  const bool free = writer ? !writer_ && readers_ == 0 : !writer_;
  // A new reader queues behind a waiting writer even while only readers hold the lock; otherwise a
  // steady stream of readers could starve it.
  if (free && waiters_.empty()) {
    if (writer) {
      writer_ = true;
    } else {
      ++readers_;
    }
    co_return;
  }
  bool granted = false;
  try {
    granted = co_await waiters_.wait(lock, writer ? kWriter : kReader);
  } catch (...) {
    // A withdrawn writer may have been all that held back the readers behind it.
    grant(lock);
    throw;
  }
  if (!granted) {
    // Handed over, but the task is going: give it back.
    if (writer) {
      writer_ = false;
    } else {
      --readers_;
    }
    grant(lock);
    throw_cancelled();
  }
}

Task<bool> RwLockCore::read_for(Clock::duration limit) {
  co_return co_await race_deadline(Clock::now() + limit, read());
}

Task<bool> RwLockCore::write_for(Clock::duration limit) {
  co_return co_await race_deadline(Clock::now() + limit, write());
}

void RwLockCore::unlock_read() {
  std::unique_lock lock(mutex_);
  --readers_;
  grant(lock);
}

void RwLockCore::unlock_write() {
  std::unique_lock lock(mutex_);
  writer_ = false;
  grant(lock);
}

void RwLockCore::grant(std::unique_lock<std::mutex>&) {
  // With two readers and then a writer queued on a free lock, readers_ reaches 2 and the loop
  // stops at the writer, until the last unlock_read().
  while (!waiters_.empty() && !writer_) {
    if (waiters_.front_tag() == kWriter) {
      if (readers_ > 0) return;
      writer_ = true;
    } else {
      ++readers_;
    }
    waiters_.wake_one();
  }
}

}  // namespace quorvel::runtime::detail
