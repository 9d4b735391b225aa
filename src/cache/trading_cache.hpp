#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/trade_record.hpp"

namespace quorvel::cache {

struct TradeCacheEntry {
  std::string id;
  std::string mint;
  std::string status;
  std::string mode;
  double buy_price = 0.0;
  double amount_sol = 0.0;
  double current_price = 0.0;
  double change_percent = 0.0;
  double pnl = 0.0;
  double max_price = 0.0;
  std::int64_t open_date = 0;  // milliseconds since the Unix epoch

  bool operator==(const TradeCacheEntry&) const = default;
};

// One price update of a cached trade.
struct TradeCacheUpdate {
  std::string trade_id;
  double current_price = 0.0;
  double change_percent = 0.0;
  double pnl = 0.0;

  bool operator==(const TradeCacheUpdate&) const = default;
};

// Nothing reads the update queue yet, so it keeps only the newest updates
// rather than grow for as long as the process runs.
inline constexpr std::size_t kTradeUpdateQueueLimit = 10'000;

// The open trades' live figures by trade id, with the queue of their price
// updates. Safe for concurrent use.
class TradingCache {
 public:
  // The entry under `key`, built from `trade` when the key is new; an entry
  // already there is kept as it is.
  TradeCacheEntry insert(const std::string& key, const records::TradeRecord& trade);
  // Moves the entry to `price`; change and pnl need a positive buy price. A
  // missing key changes nothing and gives none.
  std::optional<TradeCacheEntry> update_price(const std::string& key, double price);
  std::optional<TradeCacheEntry> get(const std::string& key) const;
  // Drops every entry whose key is not among `keys`.
  void retain(const std::vector<std::string>& keys);

  // Appends an update; past the limit the oldest is dropped.
  void push_update(TradeCacheUpdate update);
  // Oldest first.
  std::vector<TradeCacheUpdate> queued_updates() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, TradeCacheEntry> entries_;
  std::deque<TradeCacheUpdate> updates_;
};

// The process's trading cache, created on first use.
TradingCache& trading_cache();

}  // namespace quorvel::cache
