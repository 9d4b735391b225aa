#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "runtime/task.hpp"

namespace boost::asio {
class execution_context;
}

namespace quorvel::runtime::detail {

// Tasks parked on a condition that their owner guards with its own mutex.
// Every member but wait() expects that mutex to be held by the caller. A woken
// task resumes on its own executor, never inside the waker's call.
class WaitQueue {
 public:
  struct Node;

  WaitQueue() = default;
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  // `lock` holds the owner's mutex. It is released while the task is parked
  // and held again when wait() returns or throws.
  // true: woken. false: woken, but the task is being cancelled; the caller
  // gives back whatever the wake handed it and then calls throw_cancelled().
  // A task cancelled before any wake leaves the queue and gets the
  // operation_aborted system_error.
  Task<bool> wait(std::unique_lock<std::mutex>& lock, std::int64_t tag = 0);

  bool empty() const { return head_ == nullptr; }
  std::size_t size() const { return size_; }
  // The tag of the oldest waiter; the queue must not be empty.
  std::int64_t front_tag() const;
  // The smallest tag of any waiter; the queue must not be empty.
  std::int64_t min_tag() const;

  // Wakes delivered when this goes, which the waker arranges to be after it
  // released the owner's mutex. Delivered under the mutex from a thread
  // outside the runtime, a wake can start the woken task at once, which then
  // blocks on the mutex and, queued on the waker's processor, waits for the
  // waker to leave it.
  class Deferred {
   public:
    Deferred() = default;
    Deferred(const Deferred&) = delete;
    Deferred& operator=(const Deferred&) = delete;
    ~Deferred();

   private:
    friend class WaitQueue;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
  };

  void wake_one();
  void wake_all();
  void wake_one(Deferred& woken);
  void wake_all(Deferred& woken);
  // Wakes every waiter whose tag is at most `limit`.
  void wake_up_to(std::int64_t limit);
  // For a runtime whose threads have stopped: takes out, without resuming
  // them, the waiters that would resume on `context`, then, with `lock`
  // released, drops what would have resumed them. Their frames go when the
  // context is destroyed.
  void abandon_all_on(std::unique_lock<std::mutex>& lock, const boost::asio::execution_context& context);

 private:
  void push_back(Node* node);
  void unlink(Node* node);
  // The oldest waiter, unlinked; none when the queue is empty.
  Node* take_front();
  static void resume(Node* node, bool cancelled);

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::size_t size_ = 0;
};

// True while a Deferred posts its wakes: the runtime waits until none does before it
// destroys the contexts they are posted to.
bool deferred_wakes_being_delivered();

// The exception a cancelled wait ends with (boost::system::system_error,
// operation_aborted), so callers need not include Asio.
[[noreturn]] void throw_cancelled();

}  // namespace quorvel::runtime::detail
