#pragma once

#include <optional>
#include <string>

#include "database/pool/follow_up_services.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stats/portfolio_stats.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::stats {

// The whole portfolio picture, read afresh through the pool: aggregates in
// SQL over every trade, the best and worst trade, drawdown and curve over the
// 2000 latest closed ones. Fails with the first required read's error text.
runtime::Task<runtime::Result<PortfolioStats>> calculate_portfolio_stats(const database::DatabasePool& pool);

struct TokenDisplayInfo {
  std::optional<std::string> symbol;
  std::optional<std::string> name;
  std::optional<std::string> image;
};

// The stored metadata's symbol, name and image; all absent without a row or
// when the read fails.
runtime::Task<TokenDisplayInfo> load_token_display_info(const database::DatabasePool& pool, std::string mint);

// What the pool's "analytics-update" asks for: the value encoding.
class PoolPortfolioStatistics final : public database::PortfolioStatistics {
 public:
  runtime::Task<runtime::Result<nlohmann::json>> calculate(const database::DatabasePool& pool) override;
};

}  // namespace quorvel::stats
