#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What the pool's follow-up work needs of the token cache, the radar, the
// trading cache, the sell engine and the statistics engine. Each registers
// its part once it exists; until then the pool skips that step.
namespace quorvel::database {

class DatabasePool;

class TokenCacheSync {
 public:
  virtual ~TokenCacheSync() = default;
  // Drops the mint from the token cache and the tracked mints.
  virtual runtime::Task<void> remove_cached_token(std::string mint) = 0;
  // Drops the mints from the cache and tells the radar ("cache-tokens-removed").
  virtual runtime::Task<runtime::Status> emit_cache_tokens_removed(std::vector<std::string> mints) = 0;
  // Recalculates one stored token's cache record and shows it.
  virtual runtime::Task<runtime::Status> sync_token_into_cache(std::string mint) = 0;
  // Adds newly stored tokens to the cache.
  virtual runtime::Task<runtime::Status> sync_new_tokens_to_cache() = 0;
};

// The process-wide cache of open trades.
class OpenTradeCache {
 public:
  virtual ~OpenTradeCache() = default;
  // Enters the trade unless it is cached already, moves its current price
  // (and the figures that follow from it), and queues the price update.
  virtual void apply_price(const records::TradeRecord& trade, double price) = 0;
  // Drops the entries of trades that are not among `open_trade_ids`.
  virtual void retain(const std::vector<std::string>& open_trade_ids) = 0;
};

class CloseNotifier {
 public:
  virtual ~CloseNotifier() = default;
  // The trade-closed message of a closed trade.
  virtual runtime::Task<runtime::Status> send_close_notification(const DatabasePool& pool, std::string trade_id) = 0;
};

class PortfolioStatistics {
 public:
  virtual ~PortfolioStatistics() = default;
  // The portfolio statistics over the pool, in their JSON form.
  virtual runtime::Task<runtime::Result<nlohmann::json>> calculate(const DatabasePool& pool) = 0;
};

std::shared_ptr<TokenCacheSync> get_token_cache_sync();
void set_token_cache_sync(std::shared_ptr<TokenCacheSync> sync);
std::shared_ptr<OpenTradeCache> get_open_trade_cache();
void set_open_trade_cache(std::shared_ptr<OpenTradeCache> cache);
std::shared_ptr<CloseNotifier> get_close_notifier();
void set_close_notifier(std::shared_ptr<CloseNotifier> notifier);
std::shared_ptr<PortfolioStatistics> get_portfolio_statistics();
void set_portfolio_statistics(std::shared_ptr<PortfolioStatistics> statistics);

}  // namespace quorvel::database
