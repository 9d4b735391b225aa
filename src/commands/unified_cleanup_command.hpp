#pragma once

#include "commands/dispatcher.hpp"

namespace quorvel::upkeep {

// Adds `unified_cleanup` (optional minScore, maxPriceDrop, maxInactiveMinutes,
// minAgeMinutes), answered with the pass's CleanupResult.
void add_unified_cleanup_command(app::Dispatcher& dispatcher);

}  // namespace quorvel::upkeep
