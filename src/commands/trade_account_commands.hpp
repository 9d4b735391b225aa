#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The trade and account commands of the trading panels, wallet screens,
// setup wizard, fee panel and trade table: trading by hand, the stored key,
// balances, trade lists and maintenance, fee previews and diagnostics.
void add_trade_account_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
