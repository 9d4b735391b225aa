/*
 * Carries token cache data across the interfaces that the database and the token stream use. Reads
 * go through TokenCacheLookups, which fetches the record from token_cache() anew on every call and
 * either picks out its two scores or flattens it with cached_token_figures. Removals go through
 * StreamCacheInvalidation to the cache's own functions. register_token_cache_reader has to run
 * before the database can use these lookups.
 */
#include "cache/cache_services.hpp"

#include "cache/candle_indicator_snapshot.hpp"
#include "cache/token_cache.hpp"
#include "cache/token_record_updates.hpp"

namespace quorvel::cache {

database::CachedToken cached_token_figures(const records::TokenData& t) {
  database::CachedToken c;
  c.comprehensive_score = t.comprehensive_score;
  c.macd_signal = t.macd_signal;
  c.activity_score = t.activity_score;
  c.behavior_score = t.behavior_score;
  c.bot_activity_ratio = t.bot_activity_ratio;
  c.buy_sell_ratio = t.buy_sell_ratio;
  c.buy_volume = t.buy_volume;
  c.explosion_score = t.explosion_score;
  c.freshness_score = t.freshness_score;
  c.frontend_score = t.frontend_score;
  c.momentum_score = t.momentum_score;
  c.risk_level = t.risk_level;
  c.sell_volume = t.sell_volume;
  c.top_wallet_ratio = t.top_wallet_ratio;
  c.total_volume = t.total_volume;
  c.transaction_count = t.transaction_count;
  c.tx_velocity_per_hour = t.tx_velocity_per_hour;
  c.tx_velocity_per_minute = t.tx_velocity_per_minute;
  c.volume_ratio = t.volume_ratio;
  c.zone_category = t.zone_category;
  c.current_market_cap = t.current_market_cap;
  c.current_price = t.current_price;
  c.last_transaction = t.last_transaction;
  c.price_change_total = t.price_change_total;
  c.candle_indicators = cache::build_candle_indicator_snapshot(t);
  return c;
}

// An unknown mint gives a default-built CachedScores, while token() answers nullopt, so a caller
// that must tell a missing record from a stored one needs token().
database::CachedScores TokenCacheLookups::scores(const std::string& mint) {
  const auto token = token_cache()->get(mint);
  if (!token) return {};
  return {token->comprehensive_score, token->macd_signal};
}

std::optional<database::CachedToken> TokenCacheLookups::token(const std::string& mint) {
  const auto token = token_cache()->get(mint);
  if (!token) return std::nullopt;
  return cached_token_figures(*token);
}

runtime::Task<runtime::Status> StreamCacheInvalidation::invalidate_cached_token(std::string mint) {
  // The cache:: prefix selects the namespace function; unqualified, the name would find this
  // member and call itself.
  co_return co_await cache::invalidate_cached_token(std::move(mint));
}

runtime::Task<runtime::Status> StreamCacheInvalidation::invalidate_after_developer_trade(std::string mint,
                                                                                std::string signature) {
  // Has to come before the invalidation, while mint is still intact: the line below moves the
  // string away.
  keep_figures_through_invalidation(mint, std::move(signature));
  co_return co_await cache::invalidate_cached_token(std::move(mint));
}

void register_token_cache_reader() { database::set_token_cache_reader(std::make_shared<TokenCacheLookups>()); }

}  // namespace quorvel::cache
