#include "cache/open_trade_cache.hpp"

#include "cache/trading_cache.hpp"

namespace quorvel::cache {

void TradingCacheOpenTrades::apply_price(const records::TradeRecord& trade, double price) {
  TradingCache& cache = trading_cache();
  cache.insert(trade.id, trade);
  const auto moved = cache.update_price(trade.id, price);
  if (moved) cache.push_update({moved->id, moved->current_price, moved->change_percent, moved->pnl});
}

void TradingCacheOpenTrades::retain(const std::vector<std::string>& open_trade_ids) {
  trading_cache().retain(open_trade_ids);
}

}  // namespace quorvel::cache
