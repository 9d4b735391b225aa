#pragma once

#include <memory>

#include "modules/event_emitter.hpp"
#include "runtime/task.hpp"

namespace quorvel::app {

// Rewrites last_activity.txt at once and then every 60 s, catching up on
// missed passes, for the life of the process; a failed write waits for the
// next pass.
runtime::Task<void> activity_heartbeat_loop();

// Closes, through the pool's read worker, the open trades of tokens that no
// longer have a metadata row, logs the outcome, and a second later pushes the
// trade views to the front end, whatever the cleanup did.
runtime::Task<void> cleanup_orphaned_trades_at_startup(std::shared_ptr<const modules::EventEmitter> events);

// Refreshes the per-token buy and sell counts at once and then every 30 s,
// catching up on missed passes; a failure goes to standard error.
runtime::Task<void> trading_system_maintenance_loop();

}  // namespace quorvel::app
