#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// What database methods read of the token cache. The cache registers a reader
// once it exists; until then every mint counts as not cached.
namespace quorvel::database {

struct CachedScores {
  std::optional<double> comprehensive_score;
  std::optional<std::string> macd_signal;
};

// The figures of one cached token that a sell snapshot records.
struct CachedToken {
  double comprehensive_score = 0.0;
  std::optional<std::string> macd_signal;
  double activity_score = 0.0;
  std::optional<double> behavior_score;
  std::optional<double> bot_activity_ratio;
  std::optional<double> buy_sell_ratio;
  double buy_volume = 0.0;
  double explosion_score = 0.0;
  double freshness_score = 0.0;
  double frontend_score = 0.0;
  double momentum_score = 0.0;
  std::optional<std::string> risk_level;
  double sell_volume = 0.0;
  std::optional<double> top_wallet_ratio;
  double total_volume = 0.0;
  std::int64_t transaction_count = 0;
  double tx_velocity_per_hour = 0.0;
  double tx_velocity_per_minute = 0.0;
  double volume_ratio = 0.0;
  std::string zone_category;
  double current_market_cap = 0.0;
  double current_price = 0.0;
  std::int64_t last_transaction = 0;
  double price_change_total = 0.0;
  // The token's candles and indicator series, as the buy engine's snapshot
  // of them gives them.
  nlohmann::json candle_indicators;
};

class TokenCacheReader {
 public:
  virtual ~TokenCacheReader() = default;
  // Both block the calling pool worker until the cache has answered; none
  // for a mint that is not cached.
  virtual CachedScores scores(const std::string& mint) = 0;
  virtual std::optional<CachedToken> token(const std::string& mint) = 0;
};

void set_token_cache_reader(std::shared_ptr<TokenCacheReader> reader);

// The cached token's comprehensive score and MACD signal; both none when the
// mint is not cached.
CachedScores cached_token_scores(const std::string& mint);

// A copy of the cached token's figures, or none.
std::optional<CachedToken> get_cached_token_blocking(const std::string& mint);

// A number of a snapshot: null when not finite.
nlohmann::json snapshot_number(double value);

// The 21 scores, volumes and rates that the trade snapshots keep of a token,
// under the keys of its JSON forms ("market_cap", "price" for the current
// ones); values that are not finite, and absent ones, are null.
nlohmann::json token_figures_snapshot(const CachedToken& token);

// Those and the four figures that a sell snapshot adds.
nlohmann::json cached_token_snapshot(const CachedToken& token);

}  // namespace quorvel::database
