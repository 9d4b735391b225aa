#include "stream/stream_lanes.hpp"

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

namespace quorvel::websocket {
namespace {

using Queue = runtime::BoundedQueue<runtime::Task<Status>>;

// Closes the lane's queue however the lane ends, so the reader never waits
// on a lane that no longer takes anything.
struct ClosedOnExit {
  Queue& queue;
  ~ClosedOnExit() { queue.close(); }
};

runtime::Task<void> run_lane(std::shared_ptr<Queue> queue) {
  ClosedOnExit closed{*queue};
  for (;;) {
    std::optional<runtime::Task<Status>> road = co_await queue->pop();
    if (!road) co_return;
    const Status handled = co_await std::move(*road);
    (void)handled;
  }
}

}  // namespace

std::size_t default_lane_count() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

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
  co_return co_await lane.queue->push(std::move(work.road));
}

runtime::Task<void> StreamLanes::finish() {
  for (Lane& lane : lanes_) lane.queue->close();
  for (Lane& lane : lanes_) (void)co_await lane.runner->join();
}

}  // namespace quorvel::websocket
