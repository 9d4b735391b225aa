// Upkeep: periodic clean-ups, record pruning and rug-pull detection.

#pragma once

#include "runtime/task.hpp"

// The periodic token cleanup: stale tokens leave the token cache and the
// database while the application runs.
namespace quorvel::upkeep {

// Waits 60 s, runs a pass, then a pass every 60 s (missed ticks skipped).
// Never ends; started once per process by upkeep::start_periodic_cleanup.
runtime::Task<void> periodic_cleanup_loop();

// One pass, judged from the database alone: a token with a live trade or
// younger than two minutes stays; one without a trade for three minutes or
// fallen below -50 % goes. Nothing happens before the application has run
// two minutes. Reports through log lines only.
runtime::Task<void> run_simple_cleanup();

}  // namespace quorvel::upkeep
