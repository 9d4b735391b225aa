#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::modules::commands {

// The wallet and endpoint settings commands: key status, password check,
// unlock and lock, key removal, config rows and RPC endpoints.
void add_wallet_commands(app::Dispatcher& dispatcher);

}  // namespace quorvel::modules::commands
