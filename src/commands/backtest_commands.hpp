#pragma once

#include <memory>

#include "backtesting/optimizer_state.hpp"
#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// init_optimizer, simulate_single_config, calculate_combinations,
// run_optimization, run_quick_optimization and export_results_csv, on the
// run's one optimizer state.
void add_backtest_commands(commands::Dispatcher& dispatcher, std::shared_ptr<backtesting::OptimizerState> state);

}  // namespace quorvel::commands
