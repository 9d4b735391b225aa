#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// execute_real_buy_trade and execute_real_sell_trade: the arguments in
// camelCase, the keys only from the unlocked wallet (a privateKey argument is
// refused, a publicKey argument ignored); test_token_spread_analysis, the
// quote-only spread check of the real buy.
void add_real_trading_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
