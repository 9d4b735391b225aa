/*
 * Answers the portfolio statistics by waiting for the app's database pool and handing it to the
 * calculation, or fails when there is no pool.
 */
#include "stats/unified_stats_command.hpp"

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "stats/portfolio_calculation.hpp"

namespace quorvel::stats {

runtime::Task<runtime::Result<PortfolioStats>> get_unified_stats() {
  const auto pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<PortfolioStats>::failure("Database not available");
  co_return co_await calculate_portfolio_stats(*pool);
}

}  // namespace quorvel::stats
