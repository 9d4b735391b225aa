/*
 * Checks the pure steps that turn a bought token into a trade record, with no database, clock or
 * runtime involved. The token amount is estimated from the SOL spent and the price, the record is
 * assembled from the token's data and the agreed terms, and the take-profit steps are built
 * separately from the trade's id. Assembly leaves the steps empty, so a caller has to add them
 * itself.
 */
#include "trading/buy/bought_trade.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace quorvel::trading {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BoughtTrade, TokenAmountEstimateInDecimalsToNinePlaces) {
  struct Case {
    double base;
    double price;
    double expected;
  };
  // The quotient is rounded to nine places, so 2 / 3 ends in 7. A price that is zero, negative or
  // not finite, a base that is not finite, and a quotient too large for the decimal all give 0
  // instead of an error.
  const Case cases[] = {
      {0.994985, 0.0004, 2487.4625},
      {1.0, 3.0, 0.333333333},
      {2.0, 3.0, 0.666666667},
      // 0.0000000025 is a tie at nine places: it goes to the even digit.
      {0.000000005, 2.0, 0.000000002},
      {0.1, 0.00000001, 10'000'000.0},
      {1.0, 0.0, 0.0},
      {1.0, -0.5, 0.0},
      {1.0, kNaN, 0.0},
      {1.0, kInf, 0.0},
      {kNaN, 0.5, 0.0},
      {kInf, 0.5, 0.0},
      {1e30, 1e-30, 0.0},  // beyond the decimal's range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(estimate_token_amount(c.base, c.price), c.expected) << c.base << " / " << c.price;
  }
}

TEST(BoughtTrade, AssembledFromTheTokenAndTheTerms) {
  records::TokenData token;
  token.mint = "Mint";
  token.current_price = 0.0004;
  token.comprehensive_score = 61.5;
  token.macd_signal = "BUY";
  token.image = "https://img.example/a.png";
  // The terms carry what the token does not know. The 7 becomes the open date, 0.0025 the total
  // fees and 1234.5 both token amounts.
  const BoughtTradeTerms terms{"trade_7", 7, 0.5, "simulation", "rsi", "sell_all", 0.0025, 1234.5, "{}"};

  const records::TradeRecord t = assemble_bought_trade(token, terms);
  EXPECT_EQ(t.id, "trade_7");
  // Symbol and name are not set on the token, so the placeholders are used; the end of the test
  // sets them and expects them unchanged.
  EXPECT_EQ(t.symbol, "UNK");
  EXPECT_EQ(t.name, "Unknown");
  EXPECT_EQ(t.openDate, 7);
  EXPECT_EQ(t.status, "open");
  EXPECT_TRUE(t.auto_);
  EXPECT_EQ(t.strategy, "rsi");
  EXPECT_EQ(t.image, token.image);
  EXPECT_EQ(t.token_image_url, token.image);
  EXPECT_EQ(t.buyPrice, 0.0004);
  EXPECT_EQ(t.currentPrice, 0.0004);
  // The effective price stays 0 here, although the terms include fees.
  EXPECT_EQ(t.effective_buy_price, 0.0);
  EXPECT_EQ(t.total_fees_sol, 0.0025);
  EXPECT_EQ(t.original_token_amount, 1234.5);
  EXPECT_EQ(t.remaining_token_amount, 1234.5);
  EXPECT_EQ(t.comprehensive_score, 61.5);
  EXPECT_EQ(t.comprehensive_score_at_buy, 61.5);
  EXPECT_EQ(t.macd_signal_at_buy, "BUY");
  // The signal goes only into the field that records the state at the buy; the current one stays
  // unset, as does the signature.
  EXPECT_FALSE(t.macd_signal);
  EXPECT_FALSE(t.signature);
  EXPECT_EQ(t.buy_snapshot, "{}");
  EXPECT_TRUE(t.steps.empty());

  token.symbol = "PEPE";
  token.name = "Pepe";
  EXPECT_EQ(assemble_bought_trade(token, terms).symbol, "PEPE");
  EXPECT_EQ(assemble_bought_trade(token, terms).name, "Pepe");
}

TEST(BoughtTrade, OnePendingStepPerConfiguredStep) {
  // Ids count from zero and follow the order of the configured steps, so the 50 % target is
  // trade_7-step-2.
  const auto steps = take_profit_trade_steps("trade_7", {{10.0, 30.0}, {25.0, 30.0}, {50.0, 40.0}});
  ASSERT_EQ(steps.size(), 3u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].id, "trade_7-step-" + std::to_string(i));
    EXPECT_EQ(steps[i].status, "pending");
    EXPECT_FALSE(steps[i].sell_price);
    EXPECT_FALSE(steps[i].executed_at);
  }
  EXPECT_EQ(steps[2].profit_pct_target, 50.0);
  EXPECT_EQ(steps[2].sell_percentage, 40.0);
}

}  // namespace
}  // namespace quorvel::trading
