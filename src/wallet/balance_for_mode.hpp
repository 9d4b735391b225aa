#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::wallet {

// The balance and profit of the stored trading mode, from the balance
// manager's snapshot; in simulation without one the fixed 10 SOL, in real
// mode without one the wallet's balance on chain ("source" "rpc_fallback").
// Only the exact mode "simulation" is simulation. Fails in real mode while
// the wallet is locked, and when the chain cannot be read.
runtime::Task<runtime::Result<nlohmann::json>> get_balance_for_current_mode();

}  // namespace quorvel::wallet
