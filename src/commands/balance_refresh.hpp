#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::commands {

// A recalculated snapshot on demand; in real mode (exactly "real") the
// wallet's balance is read from the chain and stored first, and a failure
// there is only a warning. Fails without a manager or when it cannot
// recalculate.
runtime::Task<runtime::Result<nlohmann::json>> force_balance_snapshot_refresh();

// The SOL price in USD of the App's price state; "App not initialized"
// before it exists.
runtime::Task<runtime::Result<double>> get_current_sol_usd_price();

}  // namespace quorvel::commands
