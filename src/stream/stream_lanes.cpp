/*
 * Spreads work over lanes by a hash of the mint. Each lane has a runner, which awaits roads one by
 * one, and a settler, which awaits the tails the runner passes on through a second bounded queue.
 * Closing a lane's work queue ends both in turn: the runner drains it and closes the tail queue on
 * exit, which lets the settler drain and end.
 */
#include "stream/stream_lanes.hpp"

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

namespace quorvel::stream {
namespace {

using Queue = runtime::BoundedQueue<LaneWork>;
using Tails = runtime::BoundedQueue<RoadTail>;

// Closes a queue however its taker ends, so that no one waits on a taker
// that no longer takes anything.
template <class Q>
struct ClosedOnExit {
  Q& queue;
  ~ClosedOnExit() { queue.close(); }
};

runtime::Task<void> run_lane(std::shared_ptr<Queue> queue, std::shared_ptr<Tails> tails) {
  // Both guards live in the coroutine frame, so they also close the queues when the task is
  // aborted.
  ClosedOnExit<Queue> closed{*queue};
  ClosedOnExit<Tails> tails_closed{*tails};
  for (;;) {
    std::optional<LaneWork> work = co_await queue->pop();
    if (!work) break;
    const runtime::Status handled = co_await std::move(work->road);
    (void)handled;
    // Looked at only after the road has ended, because the road fills the tail as it runs.
    if (work->tail && !work->tail->settling.empty()) (void)co_await tails->push(std::move(*work->tail));
  }
}

runtime::Task<void> settle_tails(std::shared_ptr<Tails> tails) {
  ClosedOnExit<Tails> closed{*tails};
  while (std::optional<RoadTail> tail = co_await tails->pop()) co_await settle(*tail);
}

}  // namespace

runtime::Task<void> settle(RoadTail& tail) {
  for (runtime::Task<void>& task : tail.settling) co_await std::move(task);
  tail.settling.clear();
}

std::size_t default_lane_count() { return std::max<std::size_t>(16, 4 * std::size_t{std::thread::hardware_concurrency()}); }

StreamLanes::StreamLanes(std::size_t count, std::size_t capacity) {
  // At least one lane, since hand_over takes the hash modulo this size.
  lanes_.resize(std::max<std::size_t>(count, 1));
  for (Lane& lane : lanes_) {
    lane.queue = std::make_shared<Queue>(capacity);
    auto tails = std::make_shared<Tails>(kUnsettledTails);
    lane.runner.emplace(runtime::spawn(run_lane(lane.queue, tails)));
    lane.settler.emplace(runtime::spawn(settle_tails(std::move(tails))));
  }
}

StreamLanes::~StreamLanes() {
  for (Lane& lane : lanes_) {
    if (!lane.runner->is_finished()) lane.runner->abort();
    if (!lane.settler->is_finished()) lane.settler->abort();
  }
}

runtime::Task<bool> StreamLanes::hand_over(LaneWork work) {
  // The lane is picked before the work is moved, while its mint is still readable.
  Lane& lane = lanes_[std::hash<std::string>{}(work.mint) % lanes_.size()];
  co_return co_await lane.queue->push(std::move(work));
}

runtime::Task<void> StreamLanes::finish() {
  // All queues close first, so the lanes drain side by side while the joins wait.
  for (Lane& lane : lanes_) lane.queue->close();
  for (Lane& lane : lanes_) (void)co_await lane.runner->join();
  for (Lane& lane : lanes_) (void)co_await lane.settler->join();
}

}  // namespace quorvel::stream
