#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "runtime/sender_share.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_queue.hpp"

namespace quorvel::runtime {

// A broadcast receiver fell behind: this many messages were overwritten
// before it read them. It goes on with the oldest message still held.
struct Lagged {
  std::uint64_t missed;
};
// Every sender is gone and the receiver has read all that is held.
struct Closed {};

template <class T>
using BroadcastItem = std::variant<T, Lagged, Closed>;

namespace detail {
template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap) {}
  const std::size_t capacity;
  std::mutex mutex;
  WaitQueue waiters;
  std::deque<T> held;          // the newest `capacity` messages
  std::uint64_t next_seq = 0;  // sequence number of the next message
  std::size_t senders = 1;
  std::size_t receivers = 1;

  std::uint64_t oldest_seq() const { return next_seq - held.size(); }
  void last_sender_gone() { waiters.wake_all(); }
};
}  // namespace detail

// Every receiver gets each message sent after it subscribed, as long as it
// keeps within `capacity` messages of the newest one.
template <class T>
class Broadcast {
  using State = detail::BroadcastState<T>;

 public:
  class Receiver;

  class Sender {
   public:
    // Never waits. Returns the number of receivers; with none the message
    // is dropped.
    std::size_t send(T value) {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers == 0) return 0;
      if (state_->held.size() == state_->capacity) state_->held.pop_front();
      state_->held.push_back(std::move(value));
      ++state_->next_seq;
      state_->waiters.wake_all();
      return state_->receivers;
    }
    // A receiver that starts with the next message sent.
    Receiver subscribe() const { return Receiver(state_.shared()); }
    std::size_t receiver_count() const {
      std::lock_guard lock(state_->mutex);
      return state_->receivers;
    }

   private:
    friend class Broadcast;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    detail::SenderShare<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      --state_->receivers;
    }

    // The next message, the number missed after falling behind, or Closed.
    // A cancelled receive consumes nothing.
    Task<BroadcastItem<T>> recv() {
      std::unique_lock lock(state_->mutex);
      co_await wait_locked(lock);
      co_return take_locked();
    }
    // True when recv() would not wait.
    bool ready() const {
      std::lock_guard lock(state_->mutex);
      return ready_locked();
    }
    // Waits until ready() and consumes nothing, so a cancelled wait loses nothing.
    Task<void> wait_ready() {
      std::unique_lock lock(state_->mutex);
      co_await wait_locked(lock);
    }
    // What recv() would give, without waiting; none while it would wait.
    std::optional<BroadcastItem<T>> try_recv() {
      std::lock_guard lock(state_->mutex);
      if (!ready_locked()) return std::nullopt;
      return take_locked();
    }

   private:
    friend class Broadcast;
    bool ready_locked() const { return next_ != state_->next_seq || state_->senders == 0; }
    Task<void> wait_locked(std::unique_lock<std::mutex>& lock) {
      while (!ready_locked()) {
        const bool woken = co_await state_->waiters.wait(lock);
        if (!woken) detail::throw_cancelled();
      }
    }
    BroadcastItem<T> take_locked() {
      const std::uint64_t oldest = state_->oldest_seq();
      if (next_ < oldest) {
        const std::uint64_t missed = oldest - next_;
        next_ = oldest;
        return BroadcastItem<T>(Lagged{missed});
      }
      if (next_ == state_->next_seq) return BroadcastItem<T>(Closed{});
      BroadcastItem<T> item(std::in_place_index<0>, state_->held[next_ - oldest]);
      ++next_;
      return item;
    }

    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
      next_ = state_->next_seq;
    }
    Receiver(std::shared_ptr<State> state, std::uint64_t next) : state_(std::move(state)), next_(next) {}
    std::shared_ptr<State> state_;
    std::uint64_t next_ = 0;
  };

  // `capacity` messages are held for slow receivers; at least one.
  static std::pair<Sender, Receiver> make(std::size_t capacity) {
    if (capacity == 0) throw std::invalid_argument("a broadcast needs a capacity of at least one");
    auto state = std::make_shared<State>(capacity);
    return {Sender(state), Receiver(state, 0)};
  }
};

}  // namespace quorvel::runtime
