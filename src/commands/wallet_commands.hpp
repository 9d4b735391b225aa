#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The wallet and endpoint settings commands: key status, password check,
// unlock and lock, key removal, config rows and RPC endpoints.
void add_wallet_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
