#pragma once

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"

namespace quorvel::app {

// {"architecture": "event_driven", "enabled": <STRATEGY_ENABLED>,
//  "system": "modern_trading_system", "version": "2.0"}
nlohmann::json build_strategy_status();

// strategy_enable, set_dashboard_active_state and strategy_status, which the
// dispatcher answers itself.
void add_inline_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::app
