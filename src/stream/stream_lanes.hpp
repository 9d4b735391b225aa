#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/bounded_queue.hpp"
#include "runtime/result.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"

// Lanes by mint: the reader screens every frame in arrival order, then hands
// what is left of the message's road to the lane of its mint. A lane runs its
// messages one at a time, so one token's rows, records and events keep their
// arrival order, while the lanes of different tokens run at once.
namespace quorvel::stream {

// Writes a road queued on its way, which every later read takes in already:
// the tasks that log their outcomes. A task beside the lane awaits them, road
// after road in the lane's order, so the lane never waits for the writer.
struct RoadTail {
  std::vector<runtime::Task<void>> settling;
};

// Roads whose tails a lane lets wait unsettled before it waits for them: so
// many writes it queued may be unanswered at once.
inline constexpr std::size_t kUnsettledTails = 256;

// Awaits what the tail holds, in order, and empties it.
runtime::Task<void> settle(RoadTail& tail);

// The rest of one message's road, to be run in its mint's lane. Its status is
// dropped, as the reader drops a message's error.
struct LaneWork {
  std::string mint;
  runtime::Task<runtime::Status> road;
  std::shared_ptr<RoadTail> tail;  // filled by the road as it runs; may be none
};

// What the reader made of one frame: its error, and the work left for a lane.
struct ScreenedMessage {
  runtime::Status status;
  std::optional<LaneWork> work;
};

// Messages one lane holds before the reader waits for it: the socket is then
// not read, so a slow lane slows the stream instead of filling memory.
inline constexpr std::size_t kLaneCapacity = 256;

// Four lanes a core, at least sixteen: a lane mostly waits on the pool, whose
// write worker commits more of them at once the more of them wait.
std::size_t default_lane_count();

class StreamLanes {
 public:
  explicit StreamLanes(std::size_t count, std::size_t capacity = kLaneCapacity);
  // Lanes still running are cancelled; what they hold is dropped.
  ~StreamLanes();
  StreamLanes(const StreamLanes&) = delete;
  StreamLanes& operator=(const StreamLanes&) = delete;

  // Queues the work in its mint's lane, waiting while that lane is full.
  // False when the lane has stopped.
  runtime::Task<bool> hand_over(LaneWork work);
  // Ends the lanes once each has run what it holds.
  runtime::Task<void> finish();

  std::size_t count() const { return lanes_.size(); }

 private:
  using Queue = runtime::BoundedQueue<LaneWork>;
  struct Lane {
    std::shared_ptr<Queue> queue;
    std::optional<runtime::JoinHandle<void>> runner;
    std::optional<runtime::JoinHandle<void>> settler;  // of the runner's road tails
  };
  std::vector<Lane> lanes_;
};

}  // namespace quorvel::stream
