/*
 * Keeps trades' live figures in a map and their price updates in a bounded queue, both guarded by
 * one mutex that every method takes. Callers get copies, so what they hold neither follows later
 * changes nor alters the cache. Pricing an entry queues nothing: update_price and push_update are
 * separate calls, each with its own lock.
 */
#include "cache/trading_cache.hpp"

#include <unordered_set>

namespace quorvel::cache {

TradeCacheEntry TradingCache::insert(const std::string& key, const records::TradeRecord& trade) {
  std::lock_guard lock(mutex_);
  const auto [it, inserted] = entries_.try_emplace(key);
  if (inserted) {
    // Filled by position, in the order of the struct's fields: the buy price also starts as the
    // current and the highest price.
    it->second = TradeCacheEntry{trade.id,           trade.mint,        trade.status, trade.mode,     trade.buyPrice,
                                 trade.amountSOL,    trade.buyPrice,    0.0,          0.0,            trade.buyPrice,
                                 trade.openDate};
  }
  return it->second;
}

std::optional<TradeCacheEntry> TradingCache::update_price(const std::string& key, double price) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  TradeCacheEntry& entry = it->second;
  entry.current_price = price;
  if (entry.buy_price > 0.0) {
    // Bought at 2.0 with 0.5 SOL and now at 3.0, the change is 0.5: 50 percent, and a pnl of 0.25
    // SOL.
    const double change = (price - entry.buy_price) / entry.buy_price;
    entry.change_percent = change * 100.0;
    entry.pnl = entry.amount_sol * change;
    if (price > entry.max_price) entry.max_price = price;
  }
  return entry;
}

std::optional<TradeCacheEntry> TradingCache::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void TradingCache::retain(const std::vector<std::string>& keys) {
  // Built before the lock, so hashing the keys holds up no other caller.
  const std::unordered_set<std::string> kept(keys.begin(), keys.end());
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return !kept.contains(entry.first); });
}

void TradingCache::push_update(TradeCacheUpdate update) {
  std::lock_guard lock(mutex_);
  if (updates_.size() >= kTradeUpdateQueueLimit) updates_.pop_front();
  updates_.push_back(std::move(update));
}

std::vector<TradeCacheUpdate> TradingCache::queued_updates() const {
  std::lock_guard lock(mutex_);
  return {updates_.begin(), updates_.end()};
}

TradingCache& trading_cache() {
  static TradingCache cache;
  return cache;
}

}  // namespace quorvel::cache
