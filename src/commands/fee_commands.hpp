#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// The fee commands: settings and their save, estimates, the break-even and
// minimum buy, the counters and lookup statistics, the lookup tests and the
// real fees paid.
void add_fee_commands(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
