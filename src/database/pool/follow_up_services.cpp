/*
 * Holds the process-wide slots through which other subsystems hand their services to the pool's
 * follow-up work. A setter replaces the slot's shared_ptr, and a getter returns a copy that keeps
 * the service alive for its user even if the slot is replaced meanwhile.
 */
#include "database/pool/follow_up_services.hpp"

#include "utils/cells.hpp"

namespace quorvel::database {
namespace {

// constinit rules out dynamic initialization, so the slots are ready even for code that runs
// during static start-up.
constinit utils::SharedCell<std::shared_ptr<TokenCacheSync>> TOKEN_CACHE_SYNC;
constinit utils::SharedCell<std::shared_ptr<OpenTradeCache>> OPEN_TRADE_CACHE;
constinit utils::SharedCell<std::shared_ptr<CloseNotifier>> CLOSE_NOTIFIER;
constinit utils::SharedCell<std::shared_ptr<PortfolioStatistics>> PORTFOLIO_STATISTICS;

}  // namespace

// A slot that was never set and one set to null both read as nullptr.
std::shared_ptr<TokenCacheSync> get_token_cache_sync() { return TOKEN_CACHE_SYNC.get().value_or(nullptr); }
void set_token_cache_sync(std::shared_ptr<TokenCacheSync> sync) { TOKEN_CACHE_SYNC.set(std::move(sync)); }

std::shared_ptr<OpenTradeCache> get_open_trade_cache() { return OPEN_TRADE_CACHE.get().value_or(nullptr); }
void set_open_trade_cache(std::shared_ptr<OpenTradeCache> cache) { OPEN_TRADE_CACHE.set(std::move(cache)); }

std::shared_ptr<CloseNotifier> get_close_notifier() { return CLOSE_NOTIFIER.get().value_or(nullptr); }
void set_close_notifier(std::shared_ptr<CloseNotifier> notifier) { CLOSE_NOTIFIER.set(std::move(notifier)); }

std::shared_ptr<PortfolioStatistics> get_portfolio_statistics() {
  return PORTFOLIO_STATISTICS.get().value_or(nullptr);
}
void set_portfolio_statistics(std::shared_ptr<PortfolioStatistics> statistics) {
  PORTFOLIO_STATISTICS.set(std::move(statistics));
}

}  // namespace quorvel::database
