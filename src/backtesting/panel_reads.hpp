#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backtesting/backtest_result.hpp"
#include "backtesting/optimizer_state.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What the backtest panel reads besides its runs. The two reads of the
// database hold the optimizer state's lock until they answer.
namespace quorvel::backtesting {

// {strategy_name, global, strategy}: the active strategy's parameters and
// the sixteen global settings a backtest starts from.
runtime::Task<runtime::Result<nlohmann::json>> get_active_strategy_config(std::shared_ptr<OptimizerState> state);

// The token's stored trades, whatever their status or mode, oldest first.
runtime::Task<runtime::Result<nlohmann::json>> get_real_trades_for_token(std::shared_ptr<OptimizerState> state,
                                                                std::string mint);

// The results by the named metric, best first (ties in their order), cut
// to `limit`.
runtime::Result<std::vector<BacktestResult>> get_top_results(std::vector<BacktestResult> results, const std::string& sort_by,
                                                    std::uint64_t limit);

}  // namespace quorvel::backtesting
