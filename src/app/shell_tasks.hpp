#pragma once

#include "runtime/task.hpp"

namespace quorvel::app {

// Rewrites last_activity.txt at once and then every 60 s, catching up on
// missed passes, for the life of the process; a failed write waits for the
// next pass.
runtime::Task<void> activity_heartbeat_loop();

}  // namespace quorvel::app
