#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace quorvel::runtime::detail {

// A sender's share of a channel state that counts its senders. `State` has
// `mutex`, `senders` and `last_sender_gone()`, called under the mutex.
template <class State>
class SenderShare {
 public:
  explicit SenderShare(std::shared_ptr<State> state) : state_(std::move(state)) {}
  SenderShare(const SenderShare& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  SenderShare(SenderShare&&) noexcept = default;
  SenderShare& operator=(SenderShare other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~SenderShare() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->last_sender_gone();
  }

  State& operator*() const { return *state_; }
  State* operator->() const { return state_.get(); }
  const std::shared_ptr<State>& shared() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::runtime::detail
