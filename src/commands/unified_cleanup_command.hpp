#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::commands {

// Adds `unified_cleanup` (optional minScore, maxPriceDrop, maxInactiveMinutes,
// minAgeMinutes), answered with the pass's CleanupResult.
void add_unified_cleanup_command(commands::Dispatcher& dispatcher);

}  // namespace quorvel::commands
