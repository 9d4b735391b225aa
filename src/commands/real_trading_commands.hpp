#pragma once

#include "app/dispatcher.hpp"

namespace quorvel::commands {

// The refusal of a key sent with a command: a key crossing the bridge can
// end up in logs or page memory.
inline constexpr const char* kKeyArgumentRefused =
    "Private keys are not accepted as command arguments; unlock the wallet";

// execute_real_buy_trade and execute_real_sell_trade: the arguments in
// camelCase, the keys only from the unlocked wallet (a privateKey argument is
// refused, a publicKey argument ignored); test_token_spread_analysis, the
// quote-only spread check of the real buy.
void add_real_trading_commands(app::Dispatcher& dispatcher);

}  // namespace quorvel::commands
