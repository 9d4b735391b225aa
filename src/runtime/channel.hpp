#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/result.hpp"
#include "runtime/sender_share.hpp"
#include "runtime/task.hpp"
#include "runtime/wait_queue.hpp"

namespace quorvel::runtime {

// The error text of a send to, or a receive from, a channel whose other end is gone.
inline constexpr const char* kChannelClosed = "channel closed";

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable blocked;  // a receiver on a plain thread
  WaitQueue waiters;                // a receiver in a task
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
  bool receiver_blocked = false;  // in recv_blocking: only then is a send's notification worth its cost

  void last_sender_gone() {
    waiters.wake_all();
    blocked.notify_all();
  }
};
}  // namespace detail

// An unbounded FIFO queue from any number of senders to one receiver.
// Senders may send from any thread; the receiver awaits in a task, or blocks
// on a thread of its own (recv_blocking).
template <class T>
class Channel {
  using State = detail::ChannelState<T>;

 public:
  class Sender {
   public:
    // Never waits. Fails with kChannelClosed when the receiver is gone; the
    // value is then dropped.
    Status send(T value) {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Status::failure(kChannelClosed);
      state_->items.push_back(std::move(value));
      state_->waiters.wake_one();
      if (state_->receiver_blocked) state_->blocked.notify_one();
      return {};
    }
    // True when the receiver is gone.
    bool is_closed() const {
      std::lock_guard lock(state_->mutex);
      return !state_->receiver_alive;
    }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    detail::SenderShare<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      Receiver(std::move(other)).swap(*this);
      return *this;
    }
    ~Receiver() { release(); }

    // The next value; none once every sender is gone and the queue is empty.
    // A cancelled receive takes nothing out of the queue.
    Task<std::optional<T>> recv() {
      std::unique_lock lock(state_->mutex);
      while (state_->items.empty() && state_->senders > 0) {
        const bool woken = co_await state_->waiters.wait(lock);
        if (!woken) detail::throw_cancelled();
      }
      co_return take(lock);
    }
    // The same for a thread outside the runtime; blocks that thread.
    std::optional<T> recv_blocking() {
      std::unique_lock lock(state_->mutex);
      state_->receiver_blocked = true;
      state_->blocked.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
      state_->receiver_blocked = false;
      return take(lock);
    }
    // The next value if one is queued; never waits.
    std::optional<T> try_recv() {
      std::unique_lock lock(state_->mutex);
      return take(lock);
    }
    // True when every sender is gone (values may still be queued).
    bool is_closed() const {
      std::lock_guard lock(state_->mutex);
      return state_->senders == 0;
    }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void swap(Receiver& other) noexcept { std::swap(state_, other.state_); }
    std::optional<T> take(std::unique_lock<std::mutex>&) {
      if (state_->items.empty()) return std::nullopt;
      std::optional<T> value(std::move(state_->items.front()));
      state_->items.pop_front();
      return value;
    }
    void release() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->items);
      }
      // Queued values are destroyed outside the lock: their destructors may
      // send or reply elsewhere.
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace quorvel::runtime
