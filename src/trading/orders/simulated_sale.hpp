#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/sale_context.hpp"
#include "trading/sell/sale_estimate.hpp"

namespace quorvel::trading {

// The raw sell response of a simulated sale, built from the fee
// simulation's details (no second request): keys sorted, "SIM_" and the
// synchronised time as its signature.
nlohmann::json simulated_sell_response(const swap::SwapSimulationResult& simulation, double token_amount);

// Records the estimated sale and closes the trade with its fees. A close
// that the pool's worker did not answer leaves the trade open for the next
// tick and succeeds; any other failure is "Trade closure failed: ...".
runtime::Task<runtime::Status> sell_all_simulated(const SaleContext& sale, const SaleOrder& order,
                                         const SaleEstimate& estimate);

}  // namespace quorvel::trading
