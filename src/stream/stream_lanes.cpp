#include "stream/stream_lanes.hpp"

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

namespace quorvel::stream {
namespace {

using Queue = runtime::BoundedQueue<LaneWork>;

// Closes the lane's queue however the lane ends, so the reader never waits
// on a lane that no longer takes anything.
struct ClosedOnExit {
  Queue& queue;
  ~ClosedOnExit() { queue.close(); }
};

runtime::Task<void> run_lane(std::shared_ptr<Queue> queue) {
  ClosedOnExit closed{*queue};
  RoadTail previous;  // the previous road's
  for (;;) {
    if (queue->size() == 0) co_await settle(previous);
    std::optional<LaneWork> work = co_await queue->pop();
    if (!work) break;
    const runtime::Status handled = co_await std::move(work->road);
    (void)handled;
    co_await settle(previous);
    if (work->tail) previous = std::move(*work->tail);
  }
  co_await settle(previous);
}

}  // namespace

runtime::Task<void> settle(RoadTail& tail) {
  for (runtime::Task<void>& task : tail.settling) co_await std::move(task);
  tail.settling.clear();
}

std::size_t default_lane_count() { return std::max<std::size_t>(16, 4 * std::size_t{std::thread::hardware_concurrency()}); }

StreamLanes::StreamLanes(std::size_t count, std::size_t capacity) {
  lanes_.resize(std::max<std::size_t>(count, 1));
  for (Lane& lane : lanes_) {
    lane.queue = std::make_shared<Queue>(capacity);
    lane.runner.emplace(runtime::spawn(run_lane(lane.queue)));
  }
}

StreamLanes::~StreamLanes() {
  for (Lane& lane : lanes_) {
    if (!lane.runner->is_finished()) lane.runner->abort();
  }
}

runtime::Task<bool> StreamLanes::hand_over(LaneWork work) {
  Lane& lane = lanes_[std::hash<std::string>{}(work.mint) % lanes_.size()];
  co_return co_await lane.queue->push(std::move(work));
}

runtime::Task<void> StreamLanes::finish() {
  for (Lane& lane : lanes_) lane.queue->close();
  for (Lane& lane : lanes_) (void)co_await lane.runner->join();
}

}  // namespace quorvel::stream
