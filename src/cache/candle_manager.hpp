#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cache/candle_tracker.hpp"
#include "indicators/indicator_set.hpp"
#include "runtime/task.hpp"

namespace quorvel::cache {

struct TokenCandleClosed {
  std::string mint;
  ClosedCandle closed;
};

// The shared candle builder: one tracker per traded mint.
class CandleManager {
 public:
  // `timeframe_secs` 0 is live mode: one-second candles.
  explicit CandleManager(std::uint64_t timeframe_secs, indicators::IndicatorParams params = {});

  std::uint64_t timeframe_secs() const { return timeframe_secs_; }

  // Adds one buy or sell of `mint`; the mint's tracker starts with its first trade.
  runtime::Task<void> record_trade(std::string mint, CandleTrade trade);

  // Every candle that has closed by `now_ms`, per mint, oldest first per mint.
  runtime::Task<std::vector<TokenCandleClosed>> close_due(std::int64_t now_ms);

  runtime::Task<std::vector<std::string>> tracked_mints();
  // False when the mint had no tracker.
  runtime::Task<bool> remove_tracker(std::string mint);

 private:
  // The trackers in shards by mint, each behind a lock held for a step that
  // never waits: every stored trade comes here, and one lock over all the
  // trackers made the stream's lanes wait on each other.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, CandleTracker> trackers;
  };
  Shard& shard_of(const std::string& mint);

  std::uint64_t timeframe_secs_;
  indicators::IndicatorParams params_;
  std::array<Shard, 64> shards_;
};

}  // namespace quorvel::cache
