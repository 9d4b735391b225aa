// Completing a manual trade's record: take-profit mode and steps, strategy,
// simulated token amount and the estimated buy fees.
#include "trades/manual_trade_record.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "support/log_capture.hpp"

namespace quorvel::trades {
namespace {

using nlohmann::json;

// The mode, the single step and the 3.0 SOL sold are leftovers that the call has to replace: the
// tests expect the configured mode, either no steps or the configured ones, and a sold total of
// zero. The strategy and the token amounts are not set here, so a test that needs them fills them
// in itself.
records::TradeRecord manual_trade(double amount, double price) {
  records::TradeRecord t;
  t.id = "sim-m1";
  t.amountSOL = amount;
  t.buyPrice = price;
  t.take_profit_mode = "from the front end";
  t.steps.push_back(records::TradeStep{});
  t.total_sold_sol = 3.0;
  return t;
}

// The built-in strategies, "bollinger" active, with `mode` and three steps.
config::TradingConfiguration take_profit_config(const std::string& mode) {
  config::TradingConfiguration config = config::default_strategy_configs();
  // Set explicitly so that the outcome does not depend on the default parameters; a test that
  // wants the strategy to switch take-profit off overwrites this entry.
  config.strategies["bollinger"].custom_params["ignore_take_profit"] = false;
  config.global_config.take_profit.mode = mode;
  // Each pair is a profit target in percent and the share to sell there; the shares add up to 100.
  config.global_config.take_profit.steps = {{10.0, 30.0}, {20.0, 30.0}, {40.0, 40.0}};
  return config;
}

class ManualTradeRecordTest : public ::testing::Test {
 protected:
  quorvel::testing::LogCapture log_;
};

TEST_F(ManualTradeRecordTest, TheBuyFeesAndTheSimulatedTokensFollowTheConfiguredFees) {
  records::TradeRecord trade = manual_trade(0.1, 0.000001);
  prepare_manual_trade_record(trade, take_profit_config("sell_all"), false);
  // Comparing text also fixes the key order and the number format. For 0.1 SOL the platform fee is
  // 0.1 * 0.005 = 0.0005; with 0.00005 priority fee and 0.000005 network fee the total is
  // 0.000555, which leaves 0.099445 net. The slippage figure is one percent of that net amount and
  // is not part of the total. The effective price is 0.000001 * (1 + 0.000555 / 0.1).
  EXPECT_EQ(*trade.buy_fees_breakdown,
            R"({"input_amount_sol":0.0,"gross_amount_sol":0.1,"quorvel_platform_fee_sol":0.0005,)"
            R"("priority_fee_sol":0.00005,"network_fee_sol":5e-6,"slippage_impact_sol":0.00099445,)"
            R"("total_fees_sol":0.000555,"net_amount_sol":0.099445,"effective_price":1.0055499999999998e-6})");
  EXPECT_EQ(trade.total_fees_sol, 0.000555);
  EXPECT_EQ(trade.effective_buy_price, 1.0055499999999998e-06);
  // Tokens come from the plain price, 0.1 / 0.000001, and not from the effective one. The last
  // digits are binary rounding, so the exact comparison depends on the form of the calculation.
  EXPECT_EQ(trade.original_token_amount, 100000.00000000001);
  EXPECT_EQ(trade.remaining_token_amount, 100000.00000000001);
  EXPECT_EQ(trade.total_sold_sol, 0.0);
  EXPECT_TRUE(log_.contains("💰 [MANUAL-TRADE] Buy fees calculated - Total: 0.000555 SOL, Effective price: "
                            "0.0000010055499999999998"));
}

TEST_F(ManualTradeRecordTest, TheEffectivePriceIsKeptOnlyBetweenZeroAndTenAndTokensOnlyInSimulation) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double amount;
    double price;
    bool real;
    double tokens_before;
    double effective;
    double tokens;
  };
  // 0.00005 SOL pays more in fees than it buys: the breakdown's price is 0
  // and is recomputed without its guards.
  const double small_total = 0.00005 * 0.005 + 0.00005 + 0.000005;
  // When the breakdown's price is 0, or is 10 or more, the expected value is (total fees / amount
  // + 1) * price. In the first row the fees are 0.00005525 on 0.00005 SOL, a ratio of 1.105, which
  // gives 2.105 * 0.002 = 0.00421. With no amount the fixed fees are divided by zero, so the
  // expected price is infinity.
  const Case cases[] = {
      {"fees above the amount", 0.00005, 0.002, false, 0.0, (small_total / 0.00005 + 1.0) * 0.002, 0.00005 / 0.002},
      {"price of 10 or more", 0.1, 20.0, false, 0.0, (0.000555 / 0.1 + 1.0) * 20.0, 0.1 / 20.0},
      {"no price", 0.1, 0.0, false, 7.0, 0.0, 7.0},
      {"no amount", 0.0, 0.000001, false, 0.0, inf, 0.0},
      {"real mode keeps the amount received", 0.1, 0.000001, true, 0.0, 1.0055499999999998e-06, 0.0},
      {"an amount already given", 0.1, 0.000001, false, 5.0, 1.0055499999999998e-06, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::TradeRecord trade = manual_trade(c.amount, c.price);
    // In simulation a zero amount is filled in with amount / price, while a positive one already
    // given has to survive. The row without a price keeps its 7 tokens, and real mode leaves even
    // a zero alone.
    trade.original_token_amount = trade.remaining_token_amount = c.tokens_before;
    prepare_manual_trade_record(trade, take_profit_config("sell_all"), c.real);
    EXPECT_EQ(trade.effective_buy_price, c.effective);
    EXPECT_EQ(trade.original_token_amount, c.tokens);
    EXPECT_EQ(trade.remaining_token_amount, c.tokens);
  }
}

TEST_F(ManualTradeRecordTest, TheTakeProfitModeAndStepsComeFromTheConfigurationAndTheStrategy) {
  struct Case {
    const char* name;
    const char* mode;
    json ignore;  // the active strategy's ignore_take_profit; null: none
    const char* expected_mode;
    std::size_t steps;
    std::vector<const char*> lines;
  };
  // The boolean true and the text "TRUE" both switch take-profit off, while the number 1 does not.
  // Only the partial_steps rows that are not ignored expect steps; in the others even the step
  // that came with the trade has to go.
  const Case cases[] = {
      {"partial steps", "partial_steps", nullptr, "partial_steps", 3,
       {"🎯 [MANUAL-TRADE] Applying take profit mode: partial_steps", "📊 [MANUAL-TRADE] Creating 3 partial steps"}},
      {"sell all", "sell_all", nullptr, "sell_all", 0, {"🎯 [MANUAL-TRADE] Applying take profit mode: sell_all"}},
      {"ignored by true", "partial_steps", true, "disabled", 0,
       {"🎯 [MANUAL-TRADE] Strategy 'bollinger' has ignore_take_profit=true, disabling TP",
        "🚫 [MANUAL-TRADE] No steps created - take profit disabled by strategy"}},
      {"ignored by \"TRUE\"", "partial_steps", "TRUE", "disabled", 0,
       {"🎯 [MANUAL-TRADE] Strategy 'bollinger' has ignore_take_profit=true, disabling TP",
        "🚫 [MANUAL-TRADE] No steps created - take profit disabled by strategy"}},
      {"1 does not count", "partial_steps", 1, "partial_steps", 3, {"📊 [MANUAL-TRADE] Creating 3 partial steps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::TradingConfiguration config = take_profit_config(c.mode);
    // A null leaves the false that take_profit_config stored.
    if (!c.ignore.is_null()) config.strategies["bollinger"].custom_params["ignore_take_profit"] = c.ignore;
    records::TradeRecord trade = manual_trade(0.1, 0.000001);
    // Cleared for each case, since a line logged by an earlier one would satisfy the check at the
    // end.
    log_.clear();
    prepare_manual_trade_record(trade, config, false);
    EXPECT_EQ(trade.take_profit_mode, c.expected_mode);
    // A wrong size has to stop the test here, because the loop indexes the steps up to the
    // expected count.
    ASSERT_EQ(trade.steps.size(), c.steps);
    for (std::size_t i = 0; i < c.steps; ++i) {
      // Step ids count from zero, so the first one is sim-m1-step-0.
      EXPECT_EQ(trade.steps[i].id, "sim-m1-step-" + std::to_string(i));
      EXPECT_EQ(trade.steps[i].status, "pending");
      EXPECT_EQ(trade.steps[i].profit_pct_target, config.global_config.take_profit.steps[i].profit_pct);
      EXPECT_EQ(trade.steps[i].sell_percentage, config.global_config.take_profit.steps[i].sell_percentage);
    }
    for (const char* line : c.lines) EXPECT_TRUE(log_.contains(line)) << line;
  }
}

// The active name has no entry in the map, so the parameters are taken from the first entry,
// degen, whose flag disables take-profit. Only the parameters are borrowed: the record and the log
// line both say vanished.
TEST_F(ManualTradeRecordTest, AnActiveStrategyWithoutParametersTakesTheFirstEntrysAndFillsAMissingName) {
  config::TradingConfiguration config = take_profit_config("partial_steps");
  config.active_strategy = "vanished";
  config.strategies = {{"degen", config::StrategyParameters{0.0, json{{"ignore_take_profit", true}}}}};
  // A missing name and an empty one are treated alike; both get the active strategy's name.
  for (const std::optional<std::string>& sent : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    records::TradeRecord trade = manual_trade(0.1, 0.000001);
    trade.strategy = sent;
    prepare_manual_trade_record(trade, config, false);
    EXPECT_EQ(trade.take_profit_mode, "disabled");
    EXPECT_EQ(trade.strategy, "vanished");
  }
  EXPECT_TRUE(log_.contains("🎯 [MANUAL-TRADE] Strategy 'vanished' has ignore_take_profit=true, disabling TP"));

  // A name that was sent stays as it is, even when no strategy is stored under it.
  records::TradeRecord named = manual_trade(0.1, 0.000001);
  named.strategy = "manual";
  prepare_manual_trade_record(named, config, false);
  EXPECT_EQ(named.strategy, "manual");
}

}  // namespace
}  // namespace quorvel::trades
