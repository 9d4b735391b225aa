/*
 * Checks reads of a process-wide token cache: lookup by mint, the two scores taken from a cached
 * token, and the JSON snapshot built from one. Lookups take no cache argument, so a
 * RegisteredTokenCache must be in scope before a read can find anything. The snapshot function
 * instead works directly on the token it is given.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "fake_token_cache.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;

TEST(TokenCacheReads, MintsThatAreNotCached) {
  EXPECT_EQ(get_cached_token_blocking("M").has_value(), false);
  const CachedScores none = cached_token_scores("M");
  EXPECT_EQ(none.comprehensive_score, std::nullopt);
  EXPECT_EQ(none.macd_signal, std::nullopt);
  // The first reads ran with no cache registered. This one lacks "M", so the same empty answers
  // must now come from a missed key.
  RegisteredTokenCache cache({{"Other", cached_token(1.0, "x")}});
  EXPECT_EQ(get_cached_token_blocking("M").has_value(), false);
  EXPECT_EQ(cached_token_scores("M").comprehensive_score, std::nullopt);
}

TEST(TokenCacheReads, ACachedTokenWithoutSignal) {
  RegisteredTokenCache cache({{"M", cached_token(42.0, std::nullopt)}});
  const CachedScores scores = cached_token_scores("M");
  EXPECT_EQ(scores.comprehensive_score, 42.0);
  EXPECT_EQ(scores.macd_signal, std::nullopt);
}

TEST(TokenCacheReads, SnapshotOfACachedToken) {
  CachedToken t = cached_token(70.5, "bullish");
  // The numbers all differ, so a value written under the wrong key shows up in the dump.
  t.activity_score = 1;
  t.buy_volume = 2;
  t.explosion_score = 3;
  t.freshness_score = 4;
  t.frontend_score = 5;
  t.momentum_score = 6;
  t.sell_volume = 7;
  t.total_volume = 9;
  t.transaction_count = 10;
  t.tx_velocity_per_hour = 11;
  t.tx_velocity_per_minute = 12;
  t.volume_ratio = 13;
  t.zone_category = "hot";
  t.current_market_cap = 14;
  t.current_price = 0.5;
  t.last_transaction = 1700000000000;
  t.price_change_total = -15;
  // Unset fields appear as null instead of being left out, and price and market_cap repeat
  // current_price and current_market_cap. The MACD signal has no key.
  EXPECT_EQ(cached_token_snapshot(t).dump(),
            R"({"activity_score":1.0,"behavior_score":null,"bot_activity_ratio":null,"buy_sell_ratio":null,)"
            R"("buy_volume":2.0,"comprehensive_score":70.5,"current_market_cap":14.0,"current_price":0.5,)"
            R"("explosion_score":3.0,"freshness_score":4.0,"frontend_score":5.0,"last_transaction":1700000000000,)"
            R"("market_cap":14.0,"momentum_score":6.0,"price":0.5,"price_change_total":-15.0,"risk_level":null,)"
            R"("sell_volume":7.0,"top_wallet_ratio":null,"total_volume":9.0,"transaction_count":10,)"
            R"("tx_velocity_per_hour":11.0,"tx_velocity_per_minute":12.0,"volume_ratio":13.0,"zone_category":"hot"})");
  t.behavior_score = 0.5;
  t.risk_level = "low";
  t.current_price = std::nan("");
  const auto snapshot = cached_token_snapshot(t);
  EXPECT_EQ(snapshot.size(), 25u);
  // is_null() is false for a JSON number holding NaN, so the snapshot must store a real null.
  EXPECT_TRUE(snapshot.at("price").is_null());
  EXPECT_TRUE(snapshot.at("current_price").is_null());
  EXPECT_EQ(snapshot.at("behavior_score"), 0.5);
  EXPECT_EQ(snapshot.at("risk_level"), "low");
}

}  // namespace
}  // namespace quorvel::database
