/*
 * Holds the single definition of the flag, which starts as not blocked.
 */
#include "commands/radar_events_blocked.hpp"

namespace quorvel::commands {

// constinit guarantees the value is set before any dynamic initializer runs.
constinit std::atomic<bool> RADAR_EVENTS_BLOCKED{false};

}  // namespace quorvel::commands
