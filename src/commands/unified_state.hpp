#pragma once

#include "commands/complete_app_state.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// What the balance header shows, in one call: the stored trading mode, the
// balance manager's figures for it and the wallet's unlock state. Simulation
// without a manager or snapshot reads the fixed 10 SOL; real mode (any text
// but "simulation") fails while the wallet is locked or without a snapshot.
runtime::Task<runtime::Result<CompleteAppState>> get_complete_state();

}  // namespace quorvel::commands
