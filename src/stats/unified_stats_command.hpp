#pragma once

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stats/portfolio_stats.hpp"

namespace quorvel::stats {

// The body of get_unified_stats: the portfolio statistics over the App's
// pool, answered in their text encoding; "Database not available" before the
// pool exists.
runtime::Task<runtime::Result<PortfolioStats>> get_unified_stats();

}  // namespace quorvel::stats
