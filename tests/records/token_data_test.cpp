/*
 * Compares the compact text of a `TokenData` with its JSON value. Both must carry the same 70
 * keys; the text must also keep them in the order of `kKeys`, which is the single reference for
 * both tests.
 */
#include "records/token_data.hpp"

#include <gtest/gtest.h>

namespace quorvel::records {
namespace {

// Order matters here: it is the order of the text form. A key added to the text must be added at
// the same place.
const std::vector<std::string> kKeys = {
    "mint", "transaction_count", "last_transaction", "first_transaction", "buy_volume", "sell_volume",
    "total_volume", "avg_price", "max_price", "min_price", "max_market_cap", "min_market_cap", "current_price",
    "current_market_cap", "price_change_total", "name", "symbol", "image", "twitter", "telegram", "website",
    "price_formatted", "change24h_formatted", "volume_formatted", "market_cap_formatted", "liquidity_formatted",
    "transactions_formatted", "buy_sell_ratio", "behavior_score", "risk_level", "bot_activity_ratio",
    "top_wallet_ratio", "comprehensive_score", "explosion_score", "zone_category", "frontend_score",
    "tx_velocity_per_hour", "tx_velocity_per_minute", "volume_ratio", "momentum_score", "freshness_score",
    "activity_score", "age_formatted", "last_activity_formatted", "should_animate", "priority_level",
    "liquidity_usd", "sol_usd_price", "holder_count", "top_10_holders_ratio", "dev_percentage", "macd_dif",
    "macd_dea", "macd_histogram", "macd_signal", "macd_score", "boll_upper", "boll_middle", "boll_lower",
    "rsi_value", "obv_value", "ma_obv_value", "buy_count_1m", "sell_count_1m", "buy_sell_ratio_1m",
    "total_buy_count", "total_sell_count", "liquidity_market_cap_ratio", "total_buy_sell_ratio",
    "buy_pressure_pct"};

TokenData sample() {
  TokenData t;
  t.mint = "Mint1111";
  t.transaction_count = 12;
  t.last_transaction = 1'700'000'000'000;
  t.current_price = 0.000002;
  t.symbol = "MOON";
  t.macd_signal = "Buy";
  t.holder_count = 7;
  t.priority_level = 3;
  t.should_animate = true;
  // Both lists are filled on purpose, so their absence from the keys shows that they are left out
  // even when they hold data.
  t.candles = std::vector<indicators::Candle>{indicators::Candle{}};
  t.rsi_history = std::vector<double>{55.0};
  return t;
}

TEST(TokenDataJson, TextHasTheSeventyKeysInOrderWithNullsAndNoLists) {
  // `ordered_json` keeps the order found in the text. The plain `json` type would sort the keys
  // and hide a misplaced one.
  const auto parsed = nlohmann::ordered_json::parse(sample().serialize_compact());
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, kKeys);
  // Fields that were not set keep their key with a null, so the number of keys does not depend on
  // the data.
  EXPECT_TRUE(parsed["name"].is_null());
  EXPECT_TRUE(parsed["rsi_value"].is_null());
  EXPECT_EQ(parsed["symbol"], "MOON");
  EXPECT_EQ(parsed["holder_count"], 7);
  EXPECT_EQ(parsed["priority_level"], 3);
  EXPECT_EQ(parsed["should_animate"], true);
  EXPECT_EQ(parsed["last_transaction"], 1'700'000'000'000);
  EXPECT_TRUE(sample().serialize_compact().starts_with(R"({"mint":"Mint1111","transaction_count":12,)"));
}

TEST(TokenDataJson, ValueFormMatchesTheText) {
  const TokenData t = sample();
  // Key order plays no part in this comparison, as both sides are sorted. The size check then
  // rules out extra keys shared by both forms.
  EXPECT_EQ(t.serialize(), nlohmann::json::parse(t.serialize_compact()));
  EXPECT_EQ(t.serialize().size(), kKeys.size());
}

}  // namespace
}  // namespace quorvel::records
