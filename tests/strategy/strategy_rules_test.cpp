/*
 * Pins down the buy and sell rule of each strategy at the edges of its thresholds, and the mapping
 * from type name to strategy. A case names a type, a function that fills an empty record, and
 * optional custom parameters; the test builds the strategy from the built-in parameters with those
 * changes merged in, runs the rule on a runtime and compares the outcome. Buy cases mostly start
 * from a record that just passes and change one field, so a refusal can be traced to that field.
 * Bollinger appears only in the type mapping here.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "config/trading_configuration.hpp"
#include "runtime/runtime.hpp"
#include "strategy/strategy_factory.hpp"

namespace quorvel::strategy {
namespace {

using records::TokenData;

// The strategy of `type` with its built-in parameters, `changed` merged over
// its custom ones.
std::unique_ptr<TradingStrategy> built_in(const std::string& type, const nlohmann::json& changed = {}) {
  config::StrategyParameters parameters = config::default_strategy_configs().strategies.at(type);
  // The merge goes key by key, so custom parameters that a case does not name keep their built-in
  // values. The default argument is a null json rather than an object, and update() would throw on
  // it, hence the check.
  if (changed.is_object()) parameters.custom_params.update(changed);
  return make_strategy(type, std::move(parameters));
}

struct BuyCase {
  const char* label;
  const char* type;
  std::function<void(TokenData&)> token;  // the record, from an empty one
  bool want;
  // Custom parameters to override; the null default changes nothing. A value such as
  // {{"rsi_buy_threshold", 40.0}} becomes an object with that one key.
  nlohmann::json params = {};
};

class StrategyBuyRule : public ::testing::TestWithParam<BuyCase> {
 protected:
  runtime::ScopedRuntime runtime_;
};

TEST_P(StrategyBuyRule, DecidesOnTheRecord) {
  const auto& c = GetParam();
  const auto strategy = built_in(c.type, c.params);
  // Ends the test before the dereference below if the factory does not know the type.
  ASSERT_NE(strategy, nullptr);
  TokenData token;
  token.mint = "Mint111111111111111111111111111111111111111";
  c.token(token);
  const runtime::Result<bool> got = runtime::block_on(strategy->should_buy(token, nullptr));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value(), c.want);
}

// Records that pass each strategy's buy rule exactly at its thresholds.
void rsi_at_limits(TokenData& t) {
  t.comprehensive_score = 60.0;
  t.current_market_cap = 8000.0;
  // The RSI limit is exclusive, unlike the two above: 29.99 buys and 30.0 does not, whereas a
  // score of exactly 60 and a market cap of exactly 8000 pass.
  t.rsi_value = 29.99;
}
void momentum_at_limits(TokenData& t) {
  t.comprehensive_score = 45.0;
  t.momentum_score = 50.0;
}
// The score has to clear two limits, the scalp threshold and the general entry threshold. At 45 it
// clears both; with the scalp threshold lowered to 10, a score of 34 is still refused by the entry
// threshold.
void scalping_at_limits(TokenData& t) {
  t.comprehensive_score = 45.0;
  t.activity_score = 80.0;
}
void score_at_limits(TokenData& t) {
  t.comprehensive_score = 60.0;
  t.current_market_cap = 10000.0;
}

// `base` with one more change.
std::function<void(TokenData&)> with(void (*base)(TokenData&), std::function<void(TokenData&)> change) {
  // Both functions are captured by value because the result is stored in a test case and called
  // long after this call has returned. The base runs first, so the change overrides a field that
  // the base has set.
  return [base, change](TokenData& t) {
    base(t);
    change(t);
  };
}

// Custom parameters are read leniently: an integer 20 works as a threshold, and the text "none"
// for min_market_cap falls back to the built-in 8000, so 7999 is refused. A minimum of 0 is
// honoured as a value and not taken as unset, so a market cap of 0 then passes. For score, a
// custom score_entry_threshold of 75 refuses a score of 70 that the built-in 60 would accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrategyBuyRule,
    ::testing::Values(
        BuyCase{"degen_buys_an_empty_record", "degen", [](TokenData&) {}, true},
        BuyCase{"degen_buys_a_negative_score", "degen", [](TokenData& t) { t.comprehensive_score = -5.0; }, true},

        BuyCase{"rsi_just_below_buy_threshold", "rsi", rsi_at_limits, true},
        BuyCase{"rsi_at_buy_threshold", "rsi", with(rsi_at_limits, [](TokenData& t) { t.rsi_value = 30.0; }), false},
        BuyCase{"rsi_unknown", "rsi", with(rsi_at_limits, [](TokenData& t) { t.rsi_value.reset(); }), false},
        BuyCase{"rsi_score_under_entry", "rsi",
                with(rsi_at_limits, [](TokenData& t) { t.comprehensive_score = 59.99; }), false},
        BuyCase{"rsi_market_cap_under_minimum", "rsi",
                with(rsi_at_limits, [](TokenData& t) { t.current_market_cap = 7999.99; }), false},
        BuyCase{"rsi_own_buy_threshold", "rsi", with(rsi_at_limits, [](TokenData& t) { t.rsi_value = 39.0; }), true,
                {{"rsi_buy_threshold", 40.0}}},
        BuyCase{"rsi_market_cap_minimum_zero", "rsi",
                with(rsi_at_limits, [](TokenData& t) { t.current_market_cap = 0.0; }), true,
                {{"min_market_cap", 0.0}}},
        BuyCase{"rsi_minimum_not_a_number_uses_built_in", "rsi",
                with(rsi_at_limits, [](TokenData& t) { t.current_market_cap = 7999.0; }), false,
                {{"min_market_cap", "none"}}},

        BuyCase{"momentum_at_threshold", "momentum", momentum_at_limits, true},
        BuyCase{"momentum_under_threshold", "momentum",
                with(momentum_at_limits, [](TokenData& t) { t.momentum_score = 49.99; }), false},
        BuyCase{"momentum_score_under_entry", "momentum",
                with(momentum_at_limits, [](TokenData& t) { t.comprehensive_score = 44.99; }), false},
        BuyCase{"momentum_own_threshold", "momentum",
                with(momentum_at_limits, [](TokenData& t) { t.momentum_score = 20.0; }), true,
                {{"momentum_threshold", 20}}},

        BuyCase{"scalping_at_thresholds", "scalping", scalping_at_limits, true},
        BuyCase{"scalping_score_under_scalp_threshold", "scalping",
                with(scalping_at_limits, [](TokenData& t) { t.comprehensive_score = 44.99; }), false},
        BuyCase{"scalping_activity_under_minimum", "scalping",
                with(scalping_at_limits, [](TokenData& t) { t.activity_score = 79.99; }), false},
        BuyCase{"scalping_entry_threshold_still_holds", "scalping",
                with(scalping_at_limits, [](TokenData& t) { t.comprehensive_score = 34.0; }), false,
                {{"scalp_score_threshold", 10.0}}},

        BuyCase{"score_at_thresholds", "score", score_at_limits, true},
        BuyCase{"score_under_entry", "score", with(score_at_limits, [](TokenData& t) { t.comprehensive_score = 59.99; }),
                false},
        BuyCase{"score_market_cap_under_minimum", "score",
                with(score_at_limits, [](TokenData& t) { t.current_market_cap = 9999.99; }), false},
        BuyCase{"score_own_threshold", "score", with(score_at_limits, [](TokenData& t) { t.comprehensive_score = 70.0; }),
                false, {{"score_entry_threshold", 75.0}}}),
    [](const auto& info) { return std::string(info.param.label); });

struct SellCase {
  const char* label;
  const char* type;
  std::function<void(TokenData&)> token;
  // In order: the profit in percent, the highest profit reached, and the time held in
  // milliseconds, which may be unknown.
  PositionState position;
  std::optional<std::string> reason;  // none: no sell
  nlohmann::json params = {};
};

class StrategySellRule : public ::testing::TestWithParam<SellCase> {
 protected:
  runtime::ScopedRuntime runtime_;
};

TEST_P(StrategySellRule, DecidesOnTheRecordAndThePosition) {
  const auto& c = GetParam();
  const auto strategy = built_in(c.type, c.params);
  ASSERT_NE(strategy, nullptr);
  TokenData token;
  c.token(token);
  const runtime::Result<SellSignal> got = runtime::block_on(strategy->should_sell(token, c.position));
  ASSERT_TRUE(got.ok()) << got.error();
  // The whole signal is compared, so a decision to hold must also carry an empty reason.
  EXPECT_EQ(got.value(), (SellSignal{c.reason.has_value(), c.reason.value_or("")}));
}

constexpr std::int64_t kMinute = 60'000;
void nothing(TokenData&) {}

// The RSI and momentum exits are strict, so 70.0 and 5.0 hold, while the scalping limits and the
// score retrace include their edge. The retrace is peak minus current profit: 30 - 20 = 10 points
// sells, 30 - 20.01 = 9.99 does not. A fall from a peak of 0 to -15 holds although it spans 15
// points, because the position was never in profit. A profit that is not a number fails both the
// profit and the loss comparison.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrategySellRule,
    ::testing::Values(
        SellCase{"degen_holds_a_deep_loss", "degen", nothing, {-90.0, 50.0, 600 * kMinute}, std::nullopt},

        SellCase{"rsi_above_sell_threshold", "rsi", [](TokenData& t) { t.rsi_value = 70.01; }, {},
                 "RSI overbought: 70.01 > 70.00"},
        SellCase{"rsi_at_sell_threshold", "rsi", [](TokenData& t) { t.rsi_value = 70.0; }, {}, std::nullopt},
        SellCase{"rsi_unknown", "rsi", nothing, {}, std::nullopt},
        SellCase{"rsi_own_sell_threshold", "rsi", [](TokenData& t) { t.rsi_value = 65.0; }, {},
                 "RSI overbought: 65.00 > 60.00", {{"rsi_sell_threshold", 60}}},

        SellCase{"momentum_under_exit_threshold", "momentum", [](TokenData& t) { t.momentum_score = 4.99; }, {},
                 "Momentum faded: 4.99 < 5.00"},
        SellCase{"momentum_at_exit_threshold", "momentum", [](TokenData& t) { t.momentum_score = 5.0; }, {},
                 std::nullopt},

        SellCase{"scalping_at_profit_target", "scalping", nothing, {8.0, 8.0, kMinute},
                 "Scalp profit target hit: 8.00% >= 8.00%"},
        SellCase{"scalping_under_profit_target", "scalping", nothing, {7.99, 7.99, kMinute}, std::nullopt},
        SellCase{"scalping_at_rapid_exit_loss", "scalping", nothing, {-5.0, 1.0, kMinute},
                 "Scalp rapid exit: -5.00% <= -5.00%"},
        SellCase{"scalping_loss_within_limit", "scalping", nothing, {-4.99, 1.0, kMinute}, std::nullopt},
        SellCase{"scalping_at_max_hold", "scalping", nothing, {1.0, 2.0, 10 * kMinute},
                 "Scalp max hold reached: 10.0 min >= 10 min"},
        SellCase{"scalping_just_under_max_hold", "scalping", nothing, {1.0, 2.0, 10 * kMinute - 1}, std::nullopt},
        SellCase{"scalping_hold_time_unknown", "scalping", nothing, {1.0, 2.0, std::nullopt}, std::nullopt},
        SellCase{"scalping_profit_not_a_number", "scalping", nothing, {std::nan(""), 2.0, kMinute}, std::nullopt},
        SellCase{"scalping_own_profit_target", "scalping", nothing, {3.0, 3.0, kMinute},
                 "Scalp profit target hit: 3.00% >= 2.50%", {{"quick_profit_target", 2.5}}},

        SellCase{"score_retraced_by_exit_points", "score", nothing, {20.0, 30.0, kMinute},
                 "Score retrace: 20.00% from peak 30.00% (>= 10.00%)"},
        SellCase{"score_retraced_less", "score", nothing, {20.01, 30.0, kMinute}, std::nullopt},
        SellCase{"score_never_in_profit", "score", nothing, {-15.0, 0.0, kMinute}, std::nullopt},
        SellCase{"score_own_retrace", "score", nothing, {27.0, 30.0, kMinute},
                 "Score retrace: 27.00% from peak 30.00% (>= 3.00%)", {{"exit_retrace_pct", 3.0}}}),
    [](const auto& info) { return std::string(info.param.label); });

// The factory matches the type exactly: "Bollinger" with a capital gives null, just as an unknown
// type does, so callers have to check the pointer. name() reports the strategy rather than the
// type asked for, which is why macd_score answers "bollinger".
TEST(StrategyTypes, EachTypeIsItsOwnStrategyAndMacdScoreIsBollinger) {
  const std::pair<const char*, const char*> types[] = {
      {"score", "score"},         {"degen", "degen"},         {"scalping", "scalping"}, {"rsi", "rsi"},
      {"momentum", "momentum"}, {"bollinger", "bollinger"}, {"macd_score", "bollinger"},
  };
  for (const auto& [type, name] : types) {
    SCOPED_TRACE(type);
    const auto strategy = make_strategy(type, config::StrategyParameters{});
    ASSERT_NE(strategy, nullptr);
    EXPECT_EQ(strategy->name(), name);
  }
  EXPECT_EQ(make_strategy("foo", config::StrategyParameters{}), nullptr);
  EXPECT_EQ(make_strategy("Bollinger", config::StrategyParameters{}), nullptr);
}

}  // namespace
}  // namespace quorvel::strategy
