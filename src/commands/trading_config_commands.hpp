#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The trading configuration commands: the global configuration with the
// mode switch, the strategies, the MACD periods and single config reads.
void add_trading_config_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
