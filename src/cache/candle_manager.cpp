/*
 * Spreads the candle trackers over locked shards and routes trades to them. record_trade feeds a
 * mint's tracker, and close_due later walks the shards and collects what has closed. No coroutine
 * here suspends while it holds a shard's lock, which matters because a std::mutex must be unlocked
 * by the thread that locked it.
 */
#include "cache/candle_manager.hpp"

#include <functional>
#include <mutex>
#include <utility>

namespace quorvel::cache {

CandleManager::CandleManager(std::uint64_t timeframe_secs, indicators::IndicatorParams params)
    : timeframe_secs_(timeframe_secs), params_(params) {}

CandleManager::Shard& CandleManager::shard_of(const std::string& mint) {
  return shards_[std::hash<std::string>{}(mint) % shards_.size()];
}

runtime::Task<void> CandleManager::record_trade(std::string mint, CandleTrade trade) {
  Shard& shard = shard_of(mint);
  std::lock_guard lock(shard.mutex);
  auto it = shard.trackers.find(mint);
  // The shard is already chosen and the lookup done, so the mint can be moved into the map as the
  // new key.
  if (it == shard.trackers.end()) it = shard.trackers.try_emplace(std::move(mint), timeframe_secs_, params_).first;
  it->second.add(trade);
  co_return;
}

runtime::Task<std::vector<TokenCandleClosed>> CandleManager::close_due(std::int64_t now_ms) {
  std::vector<TokenCandleClosed> out;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (auto& [mint, tracker] : shard.trackers) {
      // take_closed empties the tracker's list, so a closed candle is handed out once and the
      // caller must not drop it.
      for (ClosedCandle& closed : tracker.take_closed(now_ms)) out.push_back({mint, std::move(closed)});
    }
  }
  co_return out;
}

runtime::Task<std::vector<std::string>> CandleManager::tracked_mints() {
  std::vector<std::string> mints;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (const auto& [mint, tracker] : shard.trackers) mints.push_back(mint);
  }
  co_return mints;
}

// Erasing the tracker also discards its running candle, any closed candles not yet collected and
// its indicator state; a later trade starts afresh.
runtime::Task<bool> CandleManager::remove_tracker(std::string mint) {
  Shard& shard = shard_of(mint);
  std::lock_guard lock(shard.mutex);
  co_return shard.trackers.erase(mint) > 0;
}

}  // namespace quorvel::cache
