#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The balance commands: the balance header's state, snapshots and their
// refresh, syncs with the chain, and the starting balances of both modes.
void add_balance_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
