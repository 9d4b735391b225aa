#pragma once

#include <memory>

#include "backtesting/optimizer_state.hpp"
#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The token and backtest-panel commands: the radar's token reads and
// snapshot, the strategy configuration reads, clearing all data and the
// cleanups, the cache refresh, statistics and synchronisation, the optimizer
// results and the token subscriptions.
void add_token_panel_commands(commands::Dispatcher& dispatcher, std::shared_ptr<backtesting::OptimizerState> optimizer);

}  // namespace quorvel::commands
