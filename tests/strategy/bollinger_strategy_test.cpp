/*
 * Tests the Bollinger strategy on candles carried by the token itself, without a database. The buy
 * cases start from a bounce that the rule buys exactly at the score and market cap limits, then
 * change one thing at a time, so each refusal can be traced to that change. Further tests cover
 * the asynchronous buy and sell calls and the check of the configured threshold.
 */
#include "strategy/bollinger_strategy.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "config/trading_configuration.hpp"
#include "runtime/runtime.hpp"
#include "support/bounce_candles.hpp"
#include "support/log_capture.hpp"

namespace quorvel::strategy {
namespace {

using indicators::Candle;
using records::TokenData;
using fixtures::bounce_candles;
using fixtures::candle;

// A token at the built-in thresholds (score 60, market cap 8000) over `candles`.
TokenData token_over(std::vector<Candle> candles) {
  TokenData token;
  token.mint = "Bo11inger1111111111111111111111111111111111";
  token.comprehensive_score = 60.0;
  token.current_market_cap = 8000.0;
  token.candles = std::move(candles);
  return token;
}

// Lays `changed` over the default custom parameters, key by key. The default argument is a null
// JSON value, not an empty object, and update() throws on anything but an object, so the check
// keeps the plain defaults working.
BollingerStrategy built_in(const nlohmann::json& changed = {}) {
  config::StrategyParameters parameters = config::default_strategy_configs().strategies.at("bollinger");
  if (changed.is_object()) parameters.custom_params.update(changed);
  return BollingerStrategy(std::move(parameters));
}

struct BuyCase {
  const char* label;
  std::function<void(TokenData&)> change;
  bool want;
  bool computed;    // the answer carries the candles and indicators
  const char* log;  // part of the line that explains the decision
  nlohmann::json params = {};
};

class BollingerBuy : public ::testing::TestWithParam<BuyCase> {};

// The token is changed before the capture starts, and the rule is called directly, with no pool.
// When indicators were computed, the signal must hand back the token's own candles unaltered, with
// one Bollinger entry for each candle, even if the answer is a refusal.
TEST_P(BollingerBuy, BouncesOffTheMiddleBand) {
  const auto& c = GetParam();
  TokenData token = token_over(bounce_candles());
  c.change(token);
  const quorvel::testing::LogCapture log;
  logging::set_level(logging::Level::Debug);  // the refusals are debug lines
  const BuySignal signal = built_in(c.params).should_buy_with_snapshot(token);
  EXPECT_EQ(signal.should_buy, c.want);
  EXPECT_TRUE(log.contains(c.log)) << ::testing::PrintToString(log.lines());
  // These two are ASSERTs because both optionals are dereferenced below.
  ASSERT_EQ(signal.candles.has_value(), c.computed);
  ASSERT_EQ(signal.indicators.has_value(), c.computed);
  if (c.computed) {
    EXPECT_EQ(*signal.candles, *token.candles);
    EXPECT_EQ(signal.indicators->bollinger.size(), token.candles->size());
  }
}

// Keeps the newest `count` candles. `count` must not exceed the length of the bounce series, or
// the end of the erased range would lie before its beginning.
std::vector<Candle> last(std::size_t count) {
  auto candles = bounce_candles();
  candles.erase(candles.begin(), candles.end() - static_cast<std::ptrdiff_t>(count));
  return candles;
}

// Both band comparisons are strict, so a low exactly on the middle band refuses: 1.0 < 1.0 at the
// second-to-last candle, index 23 of 25, and 2.0 > 2.0 at the last. The score and market cap
// limits do let equal values through. A null min_market_cap removes that filter, so even a cap of
// 0 buys. An entry_threshold of 99 among the custom parameters would refuse a score of 61 if it
// were read, yet the case buys.
INSTANTIATE_TEST_SUITE_P(
    Cases, BollingerBuy,
    ::testing::Values(
        BuyCase{"bounce_at_score_and_market_cap_limits", [](TokenData&) {}, true, true,
                "✅ Bo11inge - CUSTOM BOLLINGER BUY SIGNAL"},
        BuyCase{"score_under_entry_threshold", [](TokenData& t) { t.comprehensive_score = 59.9; }, false, false,
                "❌ Bo11inge - Score 59.9 < threshold 60.0"},
        BuyCase{"market_cap_under_minimum", [](TokenData& t) { t.current_market_cap = 7999.0; }, false, false,
                "❌ Bo11inge - Market cap 7999 < min 8000"},
        BuyCase{"no_minimum_without_the_parameter", [](TokenData& t) { t.current_market_cap = 0.0; }, true, true,
                "CUSTOM BOLLINGER BUY SIGNAL", {{"min_market_cap", nullptr}}},
        BuyCase{"no_candles", [](TokenData& t) { t.candles.reset(); }, false, false,
                "❌ Bo11inge - Not enough candles (0 < 20)"},
        BuyCase{"nineteen_candles", [](TokenData& t) { t.candles = last(19); }, false, false,
                "❌ Bo11inge - Not enough candles (19 < 20)"},
        // Enough candles, but the band of the second-to-last needs a 21st.
        BuyCase{"twenty_candles", [](TokenData& t) { t.candles = last(20); }, false, true,
                "❌ Bo11inge - No buy signal (OBV up: true (0 < 1), C-2 low < mid: false (0.90000000 < nan), "
                "C-1 > mid: true (2.50000000 > 2.00000000))"},
        BuyCase{"obv_flat", [](TokenData& t) { t.candles->back().volume = 0.0; }, false, true,
                "No buy signal (OBV up: false (0 < 0)"},
        BuyCase{"dip_low_on_the_middle_band", [](TokenData& t) { (*t.candles)[23].low = 1.0; }, false, true,
                "C-2 low < mid: false (1.00000000 < 1.00000000)"},
        BuyCase{"last_low_on_the_middle_band", [](TokenData& t) { t.candles->back().low = 2.0; }, false, true,
                "C-1 > mid: false (2.00000000 > 2.00000000)"},
        BuyCase{"own_entry_threshold_is_not_read_from_params", [](TokenData& t) { t.comprehensive_score = 61.0; },
                true, true, "CUSTOM BOLLINGER BUY SIGNAL", {{"entry_threshold", 99.0}}}),
    [](const auto& info) { return std::string(info.param.label); });

// These tests go through block_on, so they hold a runtime; the buy cases above call the rule
// directly and have none.
class BollingerDecisions : public ::testing::Test {
 protected:
  runtime::ScopedRuntime runtime_;
};

TEST_F(BollingerDecisions, ShouldBuyAnswersTheRuleWithoutAPool) {
  const auto strategy = built_in();
  const TokenData buys = token_over(bounce_candles());
  TokenData refused = buys;
  // Puts the last low on the middle band, which is enough to turn the same token from a buy into a
  // refusal.
  refused.candles->back().low = 2.0;
  EXPECT_TRUE(runtime::block_on(strategy.should_buy(buys, nullptr)).value());
  EXPECT_FALSE(runtime::block_on(strategy.should_buy(refused, nullptr)).value());
}

// With 25 flat candles at 1.0 the deviation is zero, so the upper band falls together with the
// middle one at 1.0. Prices of 1.0 and 1.5 therefore sell and 0.999 does not. Without candles
// there is no band to reach, and even a price of 5.0 does not sell.
TEST_F(BollingerDecisions, SellsWhenThePriceReachesTheUpperBand) {
  struct Case {
    const char* label;
    bool with_candles;
    double price;
    bool want;
  };
  const Case cases[] = {
      {"at_the_band", true, 1.0, true},
      {"above_the_band", true, 1.5, true},
      {"under_the_band", true, 0.999, false},
      {"no_candles", false, 5.0, false},
  };
  const auto strategy = built_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Candle> flat;
    for (int i = 0; i < 25; ++i) flat.push_back(candle(i, 1.0, 1.0));
    TokenData token = token_over(flat);
    if (!c.with_candles) token.candles.reset();
    token.current_price = c.price;
    const auto got = runtime::block_on(strategy.should_sell(token, PositionState{}));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value().should_sell, c.want);
    if (c.want) {
      EXPECT_THAT(got.value().reason, ::testing::StartsWith("Price reached the upper Bollinger band: "));
    }
  }
}

// Zero is the lowest threshold accepted.
TEST(BollingerValidation, EntryThresholdMustNotBeNegative) {
  const std::pair<double, bool> cases[] = {{-0.01, false}, {0.0, true}, {60.0, true}};
  for (const auto& [threshold, valid] : cases) {
    SCOPED_TRACE(threshold);
    const runtime::Status status = BollingerStrategy(config::StrategyParameters{threshold, {}}).validate_config();
    EXPECT_EQ(status.ok(), valid);
    if (!valid) {
      EXPECT_EQ(status.error(), "Entry threshold must be >= 0");
    }
  }
}

}  // namespace
}  // namespace quorvel::strategy
