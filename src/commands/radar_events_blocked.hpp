#pragma once

#include <atomic>

namespace quorvel::commands {

// Set while the radar's one-time start-up work runs: stream processing and
// token update events hold back until it clears. Readers load it relaxed.
extern std::atomic<bool> RADAR_EVENTS_BLOCKED;

}  // namespace quorvel::commands
