#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/token_cache_reads.hpp"

// The JSON object stored in `sell_snapshot` when a trade closes: what the token
// cache knew of the token, the price, the time and a summary of the close.
namespace quorvel::database {

// The member holding the cached token's figures (null when not cached).
inline constexpr const char* kSnapshotCacheDataKey = "cache_data";

struct SellSnapshot {
  std::optional<CachedToken> token;
  double price = 0.0;
  std::int64_t timestamp = 0;
  nlohmann::json trade_summary;
  // Only the sell engine's close keeps the candles and indicators, under "debug".
  bool with_candle_indicators = false;
};

// Compact text, keys in ascending order, numbers that are not finite as null.
std::string sell_snapshot_text(const SellSnapshot& snapshot);

// "STOP LOSS", "TAKE PROFIT", "TRAILING STOP", "MANUAL", "AUTOMATED" or
// "OTHER", from case-sensitive searches of the close reason.
std::string closure_category(std::string_view close_reason);

}  // namespace quorvel::database
