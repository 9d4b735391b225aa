/*
 * Gives database code access to the token cache through one registered reader, and turns a cached
 * token's figures into JSON. Each lookup copies the shared reader under the mutex and then asks it
 * with the mutex free; without a reader the answer is empty. The snapshot functions only convert
 * values and touch no shared state.
 */
#include "database/token_cache_reads.hpp"

#include <cmath>
#include <mutex>

namespace quorvel::database {
namespace {

// Guards registered_reader, which may be replaced while other threads look tokens up.
std::mutex reader_mutex;
std::shared_ptr<TokenCacheReader> registered_reader;

// Returning a copy keeps the reader alive for the caller even if another is registered meanwhile,
// and frees the lock before a lookup that can block.
std::shared_ptr<TokenCacheReader> current_reader() {
  std::lock_guard lock(reader_mutex);
  return registered_reader;
}

nlohmann::json number(double value) { return snapshot_number(value); }

nlohmann::json number(const std::optional<double>& value) { return value ? snapshot_number(*value) : nlohmann::json(); }

nlohmann::json text(const std::optional<std::string>& value) { return value ? nlohmann::json(*value) : nlohmann::json(); }

}  // namespace

nlohmann::json snapshot_number(double value) {
  // JSON has no NaN or infinity, so these become null here.
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
}

void set_token_cache_reader(std::shared_ptr<TokenCacheReader> reader) {
  std::lock_guard lock(reader_mutex);
  // Replaces any earlier reader; a null pointer brings back the state in which no mint is cached.
  registered_reader = std::move(reader);
}

CachedScores cached_token_scores(const std::string& mint) {
  const auto reader = current_reader();
  if (!reader) return {};
  return reader->scores(mint);
}

std::optional<CachedToken> get_cached_token_blocking(const std::string& mint) {
  const auto reader = current_reader();
  if (!reader) return std::nullopt;
  return reader->token(mint);
}

nlohmann::json token_figures_snapshot(const CachedToken& t) {
  return nlohmann::json{
      {"activity_score", number(t.activity_score)},
      {"behavior_score", number(t.behavior_score)},
      {"bot_activity_ratio", number(t.bot_activity_ratio)},
      {"buy_sell_ratio", number(t.buy_sell_ratio)},
      {"buy_volume", number(t.buy_volume)},
      {"comprehensive_score", number(t.comprehensive_score)},
      {"explosion_score", number(t.explosion_score)},
      {"freshness_score", number(t.freshness_score)},
      {"frontend_score", number(t.frontend_score)},
      {"market_cap", number(t.current_market_cap)},
      {"momentum_score", number(t.momentum_score)},
      {"price", number(t.current_price)},
      {"risk_level", text(t.risk_level)},
      {"sell_volume", number(t.sell_volume)},
      {"top_wallet_ratio", number(t.top_wallet_ratio)},
      {"total_volume", number(t.total_volume)},
      {"transaction_count", t.transaction_count},
      {"tx_velocity_per_hour", number(t.tx_velocity_per_hour)},
      {"tx_velocity_per_minute", number(t.tx_velocity_per_minute)},
      {"volume_ratio", number(t.volume_ratio)},
      {"zone_category", t.zone_category},
  };
}

nlohmann::json cached_token_snapshot(const CachedToken& t) {
  nlohmann::json snapshot = token_figures_snapshot(t);
  // The market cap and price thus appear twice, under the short keys from token_figures_snapshot
  // and under these longer ones.
  snapshot["current_market_cap"] = number(t.current_market_cap);
  snapshot["current_price"] = number(t.current_price);
  snapshot["last_transaction"] = t.last_transaction;
  snapshot["price_change_total"] = number(t.price_change_total);
  return snapshot;
}

}  // namespace quorvel::database
