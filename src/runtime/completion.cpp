#include "runtime/completion.hpp"

namespace quorvel::runtime::detail {

void Completion::set() {
  WaitQueue::Deferred woken;  // declared first: delivered after the lock's release
  std::lock_guard lock(mutex_);
  if (set_) return;
  set_ = true;
  waiters_.wake_all(woken);
  blocked_.notify_all();
}

bool Completion::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

Task<void> Completion::wait() {
  std::unique_lock lock(mutex_);
  while (!set_) {
    const bool woken = co_await waiters_.wait(lock);
    if (!woken) throw_cancelled();
  }
}

void Completion::wait_blocking() {
  std::unique_lock lock(mutex_);
  blocked_.wait(lock, [this] { return set_; });
}

}  // namespace quorvel::runtime::detail
