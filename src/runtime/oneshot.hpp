#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/channel.hpp"
#include "runtime/completion.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::runtime {

namespace detail {
template <class T>
struct OneShotState {
  Completion done;  // set by the send, or by the sender's end without one
  std::optional<T> value;
  std::atomic<bool> receiver_alive{true};
};
}  // namespace detail

// One reply from any thread (a task, a database worker, a plain thread) to
// one awaiting task.
template <class T>
class OneShot {
  using State = detail::OneShotState<T>;

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      Sender(std::move(other)).swap(*this);
      return *this;
    }
    ~Sender() { close(); }

    // Delivers the reply; the sender is spent afterwards. Fails with
    // kChannelClosed when the receiver is gone or a reply was already sent.
    Status send(T value) {
      if (!state_) return Status::failure(kChannelClosed);
      auto state = std::move(state_);
      if (!state->receiver_alive.load()) return Status::failure(kChannelClosed);
      state->value.emplace(std::move(value));
      state->done.set();
      return {};
    }
    // True when the receiver is gone.
    bool is_closed() const { return !state_ || !state_->receiver_alive.load(); }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void swap(Sender& other) noexcept { std::swap(state_, other.state_); }
    void close() {
      if (state_) std::exchange(state_, nullptr)->done.set();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      Receiver(std::move(other)).swap(*this);
      return *this;
    }
    ~Receiver() {
      if (state_) state_->receiver_alive.store(false);
    }

    // The reply, or kChannelClosed when the sender went without sending.
    // A cancelled receive leaves the reply for a later one.
    Task<Result<T>> recv() {
      co_await state_->done.wait();
      if (!state_->value) co_return Result<T>::failure(kChannelClosed);
      co_return Result<T>(std::move(*std::exchange(state_->value, std::nullopt)));
    }
    // True once the reply was sent or the sender went without one.
    bool ready() const { return state_->done.is_set(); }
    // Waits until ready() and takes nothing.
    Task<void> wait_ready() { co_await state_->done.wait(); }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void swap(Receiver& other) noexcept { std::swap(state_, other.state_); }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace quorvel::runtime
