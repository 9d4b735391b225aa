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
namespace quorvel::websocket {

// The rest of one message's road, to be run in its mint's lane. Its status is
// dropped, as the reader drops a message's error.
struct LaneWork {
  std::string mint;
  runtime::Task<Status> road;
};

// What the reader made of one frame: its error, and the work left for a lane.
struct ScreenedMessage {
  Status status;
  std::optional<LaneWork> work;
};

// Messages one lane holds before the reader waits for it: the socket is then
// not read, so a slow lane slows the stream instead of filling memory.
inline constexpr std::size_t kLaneCapacity = 256;

// As many lanes as cores, at least four: a lane mostly waits on the pool.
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
  using Queue = runtime::BoundedQueue<runtime::Task<Status>>;
  struct Lane {
    std::shared_ptr<Queue> queue;
    std::optional<runtime::JoinHandle<void>> runner;
  };
  std::vector<Lane> lanes_;
};

}  // namespace quorvel::websocket
