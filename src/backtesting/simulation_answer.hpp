#pragma once

#include <nlohmann/json.hpp>

#include "backtesting/simulator.hpp"

namespace quorvel::backtesting {

// The answer of simulate_single_config, keys ascending: config, summary,
// tokens_traded, and trades (one per traded token, with its index, mint,
// times, prices, profit in percent and exit reason).
nlohmann::json simulation_answer(const BacktestRun& run);

}  // namespace quorvel::backtesting
