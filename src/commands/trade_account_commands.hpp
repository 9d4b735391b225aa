#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::modules::commands {

// The trade and account commands of the trading panels, wallet screens,
// setup wizard, fee panel and trade table: trading by hand, the stored key,
// balances, trade lists and maintenance, fee previews and diagnostics.
void add_trade_account_commands(app::Dispatcher& dispatcher);

}  // namespace quorvel::modules::commands
