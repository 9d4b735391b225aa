#pragma once

#include <memory>
#include <mutex>

#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::app {

// Lets the close end the heartbeat's writes, so that a write still under way
// at exit cannot replace the close's own, finer activity stamp.
class ActivityHeartbeatGate {
 public:
  // Once this returns, no heartbeat write is under way and none follows.
  void close();
  // The heartbeat's write, or nothing once closed.
  runtime::Status write_unless_closed();

 private:
  std::mutex mutex_;
  bool closed_ = false;
};

// The gate of the process's heartbeat.
const std::shared_ptr<ActivityHeartbeatGate>& process_activity_gate();

// Rewrites last_activity.txt at once and then every 60 s, catching up on
// missed passes, until the gate closes; a failed write waits for the next
// pass.
runtime::Task<void> activity_heartbeat_loop(std::shared_ptr<ActivityHeartbeatGate> gate);

// Closes, through the pool's read worker, the open trades of tokens that no
// longer have a metadata row, logs the outcome, and a second later pushes the
// trade views to the front end, whatever the cleanup did.
runtime::Task<void> cleanup_orphaned_trades_at_startup(std::shared_ptr<const events::EventEmitter> events);

// Refreshes the per-token buy and sell counts and then cleans up the trading
// system's sell engines, at once and then every 30 s, catching up on missed
// passes; a failure goes to standard error.
runtime::Task<void> trading_system_maintenance_loop();

}  // namespace quorvel::app
