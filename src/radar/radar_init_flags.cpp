/*
 * Defines the two process-wide start-up flags, constant-initialised so that they hold false before
 * any dynamic initialiser runs.
 */
#include "radar/radar_init_flags.hpp"

namespace quorvel::radar {

constinit std::atomic<bool> RADAR_INIT_IN_PROGRESS{false};
constinit std::atomic<bool> RADAR_INIT_COMPLETED{false};

}  // namespace quorvel::radar
