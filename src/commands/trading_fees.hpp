#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "strategy/trading_config.hpp"

namespace quorvel::commands {

// The user's fee settings as stored, read afresh on every call under the
// application's lock. The defaults (0.00005 SOL, 0.000005 SOL, 1 %) before
// start-up, without a stored row, or when the pool fails; never an error.
runtime::Task<strategy::TradingFees> get_fee_settings();

// The three fee look-ups against HELIUS_RPC_URL, one after another, and
// their request statistics, as a report; fails only when the URL is not
// configured.
runtime::Task<Result<nlohmann::json>> test_dynamic_fee_system();

}  // namespace quorvel::commands
