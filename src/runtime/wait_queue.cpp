#include "runtime/wait_queue.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace asio = boost::asio;

namespace quorvel::runtime::detail {

// Lives in the frame of the waiting wait() call.
struct WaitQueue::Node {
  Node* prev = nullptr;
  Node* next = nullptr;
  std::int64_t tag = 0;
  bool queued = false;
  asio::any_io_executor executor;  // the waiting task's strand
  // Held in an optional: move assignment of the erased handler is unusable in
  // this Asio release, so it is only ever constructed in place.
  std::optional<asio::any_completion_handler<void(boost::system::error_code)>> handler;
};

namespace {

// Deferred wakes being posted. A task resumed by one can end, and the runtime
// stop, while its waker is still inside the post.
std::atomic<int> delivering{0};

// Installed in the waiting task's cancellation slot. Emission and the slot's
// clearing both happen on the task's strand, so node and queue are alive
// whenever this runs.
struct Withdraw {
  WaitQueue* queue;
  WaitQueue::Node* node;
  std::mutex* mutex;
  void (*withdraw)(WaitQueue*, WaitQueue::Node*);

  void operator()(asio::cancellation_type_t) const {
    std::lock_guard lock(*mutex);
    if (node->queued) withdraw(queue, node);
  }
};

}  // namespace

void throw_cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

std::int64_t WaitQueue::front_tag() const { return head_->tag; }

std::int64_t WaitQueue::min_tag() const {
  std::int64_t smallest = head_->tag;
  for (const Node* node = head_->next; node != nullptr; node = node->next) smallest = std::min(smallest, node->tag);
  return smallest;
}

void WaitQueue::push_back(Node* node) {
  node->prev = tail_;
  node->next = nullptr;
  (tail_ ? tail_->next : head_) = node;
  tail_ = node;
  node->queued = true;
  ++size_;
}

void WaitQueue::unlink(Node* node) {
  (node->prev ? node->prev->next : head_) = node->next;
  (node->next ? node->next->prev : tail_) = node->prev;
  node->prev = node->next = nullptr;
  node->queued = false;
  --size_;
}

void WaitQueue::resume(Node* node, bool cancelled) {
  auto handler = std::move(*node->handler);
  node->handler.reset();
  // The awaitable clears its cancellation slot, and with it the withdraw
  // hook, before the frame resumes.
  asio::post(node->executor, [handler = std::move(handler), cancelled]() mutable {
    std::move(handler)(cancelled ? asio::error::operation_aborted : boost::system::error_code{});
  });
}

WaitQueue::Node* WaitQueue::take_front() {
  Node* node = head_;
  if (node) unlink(node);
  return node;
}

void WaitQueue::wake_one() {
  if (Node* node = take_front()) resume(node, false);
}

void WaitQueue::wake_all() {
  while (Node* node = take_front()) resume(node, false);
}

// An unlinked node is no longer the withdraw hook's to resume, and its frame
// waits for this resumption: its link can chain it here until then.
void WaitQueue::wake_one(Deferred& woken) {
  Node* node = take_front();
  if (!node) return;
  (woken.last_ ? woken.last_->next : woken.first_) = node;
  woken.last_ = node;
}

void WaitQueue::wake_all(Deferred& woken) {
  while (head_) wake_one(woken);
}

WaitQueue::Deferred::~Deferred() {
  if (!first_) return;
  delivering.fetch_add(1);
  for (Node* node = first_; node;) {
    Node* next = std::exchange(node->next, nullptr);
    resume(node, false);
    node = next;
  }
  delivering.fetch_sub(1);
}

bool deferred_wakes_being_delivered() { return delivering.load() != 0; }

void WaitQueue::wake_up_to(std::int64_t limit) {
  for (Node* node = head_; node;) {
    Node* next = node->next;
    if (node->tag <= limit) {
      unlink(node);
      resume(node, false);
    }
    node = next;
  }
}

void WaitQueue::abandon_all_on(std::unique_lock<std::mutex>& lock, const asio::execution_context& context) {
  std::vector<asio::any_completion_handler<void(boost::system::error_code)>> abandoned;
  for (Node* node = head_; node;) {
    Node* next = node->next;
    if (&asio::query(node->executor, asio::execution::context) != &context) {
      node = next;
      continue;
    }
    unlink(node);
    // The withdraw hook points into the frame about to go.
    node->handler->get_cancellation_slot().clear();
    abandoned.push_back(std::move(*node->handler));
    node->handler.reset();
    node = next;
  }
  lock.unlock();
  abandoned.clear();
  lock.lock();
}

Task<bool> WaitQueue::wait(std::unique_lock<std::mutex>& lock, std::int64_t tag) {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) throw_cancelled();

  Node node;
  node.tag = tag;
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [&](auto handler) {
        node.executor = asio::get_associated_executor(handler);
        node.handler.emplace(std::move(handler));
        // The erased handler chains its own slot onto the task's; the hook
        // goes into that one.
        auto slot = node.handler->get_cancellation_slot();
        push_back(&node);
        if (slot.is_connected()) {
          slot.template emplace<Withdraw>(this, &node, lock.mutex(), [](WaitQueue* q, Node* n) {
            q->unlink(n);
            resume(n, true);
          });
        }
        lock.unlock();
      },
      token);
  lock.lock();
  if (ec) throw_cancelled();
  co_return state.cancelled() == asio::cancellation_type::none;
}

}  // namespace quorvel::runtime::detail
