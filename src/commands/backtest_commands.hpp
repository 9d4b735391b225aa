#pragma once

#include <memory>

#include "backtesting/optimizer_state.hpp"
#include "commands/dispatcher.hpp"

namespace quorvel::backtesting {

// init_optimizer, simulate_single_config, calculate_combinations,
// run_optimization, run_quick_optimization and export_results_csv, on the
// run's one optimizer state.
void add_backtest_commands(app::Dispatcher& dispatcher, std::shared_ptr<OptimizerState> state);

}  // namespace quorvel::backtesting
