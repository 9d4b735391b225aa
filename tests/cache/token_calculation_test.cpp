/*
 * Checks how a token's record is worked out from its metadata and stored trades. The
 * BuildTokenData tests call build_token_data directly with hand-made trades and a fixed present
 * time, so the expected figures can be worked out on paper, and indicator_params_from is tested
 * apart on stored JSON. The last two tests go through the fixture's store instead:
 * calculate_token_data reads the metadata, then the trades, and returns the record, while
 * recalculate_cached_token also puts it in the cache.
 */
#include "cache/token_calculation.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "cache/token_scores.hpp"
#include "cache_fixture.hpp"
#include "indicators/bollinger_series.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::cache {
namespace {

using quorvel::testing::trade;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60'000;
constexpr double kSolUsd = 100.0;

database::TokenMetadata metadata_of(const std::string& mint) {
  database::TokenMetadata row;
  row.mint = mint;
  row.name = "Moon";
  row.symbol = "MOON";
  row.twitter = "https://x.example/moon";
  return row;
}

// The trades are listed out of time order, so first, last and current figures have to come from
// the timestamps and not from positions. The price change runs from the oldest trade's 0.000001 to
// the newest one's 0.000003, which is +200 %.
TEST(BuildTokenData, TradeFiguresFromTradesInAnyOrder) {
  std::vector<database::RawTransaction> txs = {
      trade("M", "sell", 1.0, 0.000002, kNow - 10 * kMinute, "B"),
      trade("M", "Buy", 2.0, 0.000001, kNow - 90 * kMinute, "A"),
      trade("M", "create", 0.25, 0.000001, kNow - 91 * kMinute, "A"),
      trade("M", "buy", 3.0, 0.000003, kNow - 30 * 1'000, "C"),
  };
  // At 100 USD per SOL, these 30 SOL become the current market cap of 3,000 and the 40 SOL below
  // become the liquidity of 4,000.
  txs[3].market_cap_sol = 30.0;
  txs[3].v_sol_in_bonding_curve = 40.0;
  const records::TokenData t = build_token_data(metadata_of("M"), txs, {}, kSolUsd, kNow);

  EXPECT_EQ(t.mint, "M");
  EXPECT_EQ(t.symbol, "MOON");
  EXPECT_EQ(t.twitter, "https://x.example/moon");
  EXPECT_EQ(t.transaction_count, 4);
  EXPECT_EQ(t.first_transaction, kNow - 91 * kMinute);
  EXPECT_EQ(t.last_transaction, kNow - 30 * 1'000);
  // Only trades whose type is "buy" in any case count as buys.
  EXPECT_DOUBLE_EQ(t.buy_volume, 5.0);
  // Volume that is not a buy lands on the sell side, so the create trade's 0.25 joins the sell's
  // 1.0. The counts differ: the create trade is in transaction_count but in neither
  // total_buy_count nor total_sell_count.
  EXPECT_DOUBLE_EQ(t.sell_volume, 1.25);
  EXPECT_DOUBLE_EQ(t.total_volume, 6.25);
  EXPECT_DOUBLE_EQ(t.current_price, 0.000003);
  EXPECT_DOUBLE_EQ(t.min_price, 0.000001);
  EXPECT_DOUBLE_EQ(t.max_price, 0.000003);
  // A plain mean over the trades, not weighted by volume: (2 + 1 + 1 + 3) / 4 = 1.75 millionths.
  EXPECT_DOUBLE_EQ(t.avg_price, 0.00000175);
  EXPECT_NEAR(t.price_change_total, 200.0, 1e-9);
  EXPECT_DOUBLE_EQ(t.current_market_cap, 3'000.0);
  // A stored cap wins over the price: the newest trade's price alone would give 300,000. The
  // highest cap is therefore the sell's, 0.000002 * 1e9 * 100 = 200,000.
  EXPECT_DOUBLE_EQ(t.min_market_cap, 3'000.0);
  // Without a stored market cap a trade is valued from its price.
  EXPECT_NEAR(t.max_market_cap, 200'000.0, 1e-6);
  EXPECT_EQ(t.liquidity_usd, 4'000.0);
  EXPECT_EQ(t.sol_usd_price, kSolUsd);
  EXPECT_EQ(t.total_buy_count, 2);
  EXPECT_EQ(t.total_sell_count, 1);
  EXPECT_EQ(t.buy_count_1m, 1);
  EXPECT_EQ(t.sell_count_1m, 0);
  EXPECT_EQ(t.buy_sell_ratio_1m, 1.0);
  EXPECT_EQ(t.total_buy_sell_ratio, 2.0);
  ASSERT_TRUE(t.buy_sell_ratio);
  // This ratio is the buy share of the volume, 0.8, while total_buy_sell_ratio divides counts, 2
  // buys by 1 sell.
  EXPECT_DOUBLE_EQ(*t.buy_sell_ratio, 5.0 / 6.25);
  EXPECT_DOUBLE_EQ(*t.buy_pressure_pct, 100.0 * 5.0 / 6.25);
  EXPECT_DOUBLE_EQ(*t.liquidity_market_cap_ratio, 4'000.0 / 3'000.0 * 100.0);
  // The rate runs from the first trade to now, 91 minutes, and not to the last trade, which would
  // make it 90.5.
  EXPECT_DOUBLE_EQ(t.tx_velocity_per_minute, 4.0 / 91.0);
  EXPECT_DOUBLE_EQ(t.tx_velocity_per_hour, 60.0 * t.tx_velocity_per_minute);
  EXPECT_EQ(t.holder_count, 2);  // A and C hold; B only sold

  EXPECT_EQ(t.price_formatted, "0.000003000 SOL");
  EXPECT_EQ(t.market_cap_formatted, "$3.0K");
  EXPECT_EQ(t.volume_formatted, "6 SOL");
  EXPECT_EQ(t.liquidity_formatted, "$4.0K");
  EXPECT_EQ(t.transactions_formatted, "4");
  EXPECT_EQ(t.change24h_formatted, "+200.00%");
  EXPECT_EQ(t.age_formatted, "1.5h");
  EXPECT_EQ(t.last_activity_formatted, "< 1m");
  EXPECT_TRUE(t.should_animate);
  // Compared with the grading functions rather than fixed words, so a change of the score's
  // weights does not break this test.
  EXPECT_EQ(t.zone_category, zone_category(t.comprehensive_score));
  EXPECT_EQ(t.priority_level, priority_level(t.comprehensive_score));
  EXPECT_TRUE(t.risk_level);
}

TEST(BuildTokenData, TokenWithoutTradesHasEmptyFigures) {
  const records::TokenData t = build_token_data(metadata_of("M"), {}, {}, kSolUsd, kNow);
  EXPECT_EQ(t.transaction_count, 0);
  EXPECT_DOUBLE_EQ(t.tx_velocity_per_minute, 0.0);
  EXPECT_FALSE(t.buy_sell_ratio);
  EXPECT_FALSE(t.liquidity_usd);
  EXPECT_FALSE(t.liquidity_market_cap_ratio);
  EXPECT_FALSE(t.candles);
  EXPECT_FALSE(t.macd_signal);
  EXPECT_FALSE(t.should_animate);
  EXPECT_EQ(t.price_formatted, "0.00000000 SOL");
  EXPECT_EQ(t.total_buy_sell_ratio, 0.0);  // zero buys over zero sells
}

// The trades lie one minute apart and so fill one candle each. The newest is a full minute old, so
// its candle has closed too and all 40 count.
TEST(BuildTokenData, IndicatorsFromClosedMinuteCandles) {
  std::vector<database::RawTransaction> txs;
  for (int i = 0; i < 40; ++i)
    txs.push_back(trade("M", i % 3 ? "buy" : "sell", 1.0, 0.000001 * std::pow(1.05, i), kNow - (40 - i) * kMinute));
  indicators::IndicatorParams params;
  // A slow period of 6 fits well within 40 candles; the fallback of 100 that indicator_params_from
  // uses is longer than the whole series.
  params.macd_fast_period = 3;
  params.macd_slow_period = 6;
  params.macd_signal_period = 2;
  const records::TokenData t = build_token_data(metadata_of("M"), txs, params, kSolUsd, kNow);
  ASSERT_TRUE(t.candles);
  EXPECT_EQ(t.candles->size(), 40u);
  EXPECT_EQ(t.macd_signal, "Buy");  // a steady 5 % rise per candle
  EXPECT_TRUE(t.macd_score);
  EXPECT_TRUE(t.rsi_value);
  EXPECT_TRUE(t.boll_upper);
  ASSERT_TRUE(t.rsi_history);
  // The single values must be the newest points of their histories, so that a chart and the figure
  // beside it agree.
  EXPECT_EQ(t.rsi_history->back(), *t.rsi_value);
  ASSERT_TRUE(t.bollinger_history);
  EXPECT_EQ(t.bollinger_history->back().upper, *t.boll_upper);
  EXPECT_EQ(*t.bollinger_history, *indicators::calculate_bollinger_series(*t.candles));
}

// The developer holds 50,000 from the initial buy less the 20,000 sold, so 30,000 of a supply of
// 1,000,000, or 3 %. With metadata that names no developer, the same trade gives no share at all.
TEST(BuildTokenData, DeveloperShareCountsInitialBuyAndTrades) {
  auto meta = metadata_of("M");
  meta.dev_address = "Dev";
  meta.total_supply = 1'000'000.0;
  meta.dev_initial_buy = 50'000.0;
  auto sold = trade("M", "sell", 1.0, 0.00001, kNow - kMinute, "Dev");
  sold.token_amount = 20'000.0;
  const records::TokenData t = build_token_data(meta, {sold}, {}, kSolUsd, kNow);
  ASSERT_TRUE(t.dev_percentage);
  EXPECT_NEAR(*t.dev_percentage, 3.0, 1e-9);
  EXPECT_FALSE(build_token_data(metadata_of("M"), {sold}, {}, kSolUsd, kNow).dev_percentage);
}

// Each key falls back on its own: a record with only slow_period keeps the other two defaults. A
// negative number, a string and a fraction-typed 9.0 are all refused, and a record that is not an
// object gives the three defaults.
TEST(IndicatorParamsFrom, StoredMacdPeriodsWithDefaultsPerKey) {
  struct Case {
    std::optional<nlohmann::json> record;
    std::uint32_t fast, slow, signal;
  };
  const Case cases[] = {
      {std::nullopt, 30, 100, 50},
      {nlohmann::json::parse(R"({"fast_period":12,"slow_period":26,"signal_period":9})"), 12, 26, 9},
      {nlohmann::json::parse(R"({"fast_period":-3,"slow_period":"26","signal_period":9.0})"), 30, 100, 50},
      {nlohmann::json::parse(R"({"slow_period":40})"), 30, 40, 50},
      {nlohmann::json::parse(R"([1,2,3])"), 30, 100, 50},
  };
  for (const auto& c : cases) {
    const auto params = indicator_params_from(c.record);
    EXPECT_EQ(params.macd_fast_period, c.fast);
    EXPECT_EQ(params.macd_slow_period, c.slow);
    EXPECT_EQ(params.macd_signal_period, c.signal);
  }
}

using CalculateTokenData = quorvel::testing::CacheStoreTest;

TEST_F(CalculateTokenData, Failures) {
  // Without a store the call fails before any read, so the store has to be put back for the later
  // cases.
  set_pool_token_store_reads(nullptr);
  EXPECT_EQ(runtime::block_on(calculate_token_data("M")).error(), "Database pool not available");
  set_pool_token_store_reads(store_);
  EXPECT_EQ(runtime::block_on(calculate_token_data("M")).error(), "Token metadata not found");
  store_->metadata_failures["M"] = "disk I/O error";
  EXPECT_EQ(runtime::block_on(calculate_token_data("M")).error(), "Failed to fetch token metadata: disk I/O error");
  // The metadata is read first, so its failure has to be cleared and the token added before a
  // transaction failure can show.
  store_->metadata_failures.clear();
  store_->add_token("M", "MOON", {});
  store_->transaction_failures["M"] = "locked";
  EXPECT_EQ(runtime::block_on(calculate_token_data("M")).error(), "Failed to fetch transactions: locked");
}

TEST_F(CalculateTokenData, RecalculationStoresTheRecordOrWrapsTheError) {
  EXPECT_EQ(runtime::block_on(recalculate_cached_token("M")).error(),
            "Token calculation failed: Token metadata not found");
  EXPECT_FALSE(runtime::block_on(get_cached_token("M")));

  // calculate_token_data is given no time, so the trade is dated from the synced clock instead of
  // kNow.
  store_->add_token("M", "MOON", {trade("M", "buy", 1.0, 0.00001, runtime::synced_now_ms() - kMinute)});
  const auto plain = runtime::block_on(calculate_token_data("M"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_FALSE(runtime::block_on(get_cached_token("M")));  // the plain calculation stores nothing

  const auto stored = runtime::block_on(recalculate_cached_token("M"));
  ASSERT_TRUE(stored.ok()) << stored.error();
  const auto cached = runtime::block_on(get_cached_token("M"));
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, stored.value());
  EXPECT_EQ(cached->sol_usd_price, kDefaultSolUsdPrice);
  EXPECT_TRUE(runtime::block_on(TRACKED_MINTS.read())->contains("M"));
}

}  // namespace
}  // namespace quorvel::cache
