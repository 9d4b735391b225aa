/*
 * Keeps numbers by key for a limited time in a bounded map, with one mutex guarding the map so
 * that threads can share the process-wide instance.
 */
#include "cache/trade_monitor_cache.hpp"

namespace quorvel::cache {

TradeMonitorCache::TradeMonitorCache(std::size_t capacity, runtime::Clock::duration time_to_live)
    : time_to_live_(time_to_live), entries_(capacity) {}

std::optional<double> TradeMonitorCache::get(const std::string& key) const {
  const auto now = runtime::Clock::now();
  std::lock_guard lock(mutex_);
  const Entry* entry = entries_.find(key);
  // A value exactly as old as the time-to-live is already gone; an expired entry stays in the map
  // until it is overwritten, pushed out or cleared.
  if (!entry || now - entry->written >= time_to_live_) return std::nullopt;
  return entry->value;
}

void TradeMonitorCache::insert(const std::string& key, double value) {
  const auto now = runtime::Clock::now();
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(key, Entry{value, now});
}

void TradeMonitorCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

TradeMonitorCache& trade_monitor_cache() {
  static TradeMonitorCache cache;
  return cache;
}

}  // namespace quorvel::cache
