#include "backtesting/simulator.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "replay_fixture.hpp"

namespace quorvel::backtesting {
namespace {

using testing::history_of;
using testing::Tx;

// At this price a USD floor of 2000 is a market cap of 10 SOL.
constexpr double kSolUsd = 200.0;

StrategyConfig base_config() {
  StrategyConfig c;
  c.entry_score = 50.0;
  c.bundle_threshold = 3;
  c.bundle_timeframe_ms = 1000;
  c.take_profit_pct = 50.0;
  c.stop_loss_pct = 20.0;
  return c;
}

// Every entry of these cases is at price 1.0.
struct Expected {
  std::string mint;
  std::string exit_reason;
  std::int64_t entry_time;
  std::int64_t exit_time;
  double exit_price;
};

struct Case {
  const char* name;
  std::vector<Tx> history;
  StrategyConfig config;
  std::vector<Expected> trades;
};

StrategyConfig with(StrategyConfig c, void (*change)(StrategyConfig&)) {
  change(c);
  return c;
}

TEST(SimulatorTest, EntriesAndExits) {
  const StrategyConfig no_bundle = with(base_config(), [](StrategyConfig& c) { c.bundle_threshold = 100; });
  const std::vector<Case> cases = {
      {"a buy at the window's far end belongs to the bundle, which holds the wallet that sells at 3000",
       {{"A", "w1", "buy", 0},
        {"A", "w2", "buy", 400},
        {"A", "w3", "buy", 1000},
        {"A", "x", "buy", 2000},
        {"A", "w1", "sell", 3000},
        {"A", "y", "buy", 4000},
        {"A", "z", "sell", 5000, 1.5}},
       base_config(),
       {{"A", "take_profit", 4000, 5000, 1.5}}},
      {"one millisecond past the window: the search goes on from the buy at 400, without w1",
       {{"A", "w1", "buy", 0},
        {"A", "w2", "buy", 400},
        {"A", "w3", "buy", 1001},
        {"A", "w4", "buy", 1300},
        {"A", "x", "buy", 2000},
        {"A", "w1", "sell", 3000},
        {"A", "z", "sell", 5000, 1.5}},
       base_config(),
       {{"A", "take_profit", 2000, 5000, 1.5}}},
      {"threshold 0: the first buy and its window's buys form the bundle",
       {{"A", "w1", "buy", 0}, {"A", "w2", "buy", 100}, {"A", "w1", "sell", 200}, {"A", "w3", "buy", 300}},
       with(base_config(), [](StrategyConfig& c) { c.bundle_threshold = 0, c.bundle_timeframe_ms = 0; }),
       {{"A", "manual", 300, 300, 1.0}}},
      {"the bundle's wallets sell at 5000: earlier qualifying buys are passed over",
       {{"A", "w1", "buy", 0},
        {"A", "w2", "buy", 10},
        {"A", "w3", "buy", 20},
        {"A", "x", "buy", 1000},
        {"A", "w2", "sell", 5000},
        {"A", "y", "buy", 6000},
        {"A", "z", "sell", 7000, 0.9}},
       base_config(),
       {{"A", "manual", 6000, 7000, 0.9}}},
      {"after the bundle, a score below entry_score is passed over; a buy without one needs market cap",
       {{"A", "w1", "buy", 0},
        {"A", "w2", "buy", 10},
        {"A", "w3", "buy", 20},
        {"A", "x", "buy", 100, 1.0, 49.9},
        {"A", "y", "buy", 200, 1.0, std::nullopt, 9.99},
        {"A", "v", "buy", 300, 1.0, 50.0},
        {"A", "z", "sell", 400, 1.5}},
       with(base_config(), [](StrategyConfig& c) { c.min_liquidity_usd = 2000, c.bundle_timeframe_ms = 50; }),
       {{"A", "take_profit", 300, 400, 1.5}}},
      {"take profit at exactly 1.5; a trade in the entry's own millisecond is not looked at",
       {{"A", "w1", "buy", 0}, {"A", "w2", "sell", 0, 2.0}, {"A", "w3", "sell", 100, 1.5}, {"A", "w4", "buy", 200, 3.0}},
       no_bundle,
       {{"A", "take_profit", 0, 100, 1.5}}},
      {"stop loss at exactly 0.8",
       {{"A", "w1", "buy", 0}, {"A", "w2", "sell", 100, 0.8}, {"A", "w3", "sell", 200, 0.9}},
       no_bundle,
       {{"A", "stop_loss", 0, 100, 0.8}}},
      {"ignore_stop_loss: the walk ends at the last trade",
       {{"A", "w1", "buy", 0}, {"A", "w2", "sell", 100, 0.8}, {"A", "w3", "sell", 200, 0.9}},
       with(no_bundle, [](StrategyConfig& c) { c.ignore_stop_loss = true; }),
       {{"A", "manual", 0, 200, 0.9}}},
      {"both ignore flags, the entry the last trade: pnl 0, hold 0",
       {{"A", "w2", "sell", 0, 3.0}, {"A", "w1", "buy", 100}},
       with(no_bundle, [](StrategyConfig& c) { c.ignore_stop_loss = c.ignore_take_profit = true; }),
       {{"A", "manual", 100, 100, 1.0}}},
      {"without a bundle, an entry needs 0.01 SOL",
       {{"A", "w1", "buy", 0, 1.0, std::nullopt, 30.0, 0.0099}, {"A", "w2", "buy", 100}, {"A", "w3", "sell", 200, 1.6}},
       no_bundle,
       {{"A", "take_profit", 100, 200, 1.6}}},
      {"an entry price of 0 makes no trade",
       {{"A", "w1", "buy", 0, 0.0}, {"A", "w2", "sell", 100, 1.0}},
       no_bundle,
       {}},
      {"market cap (in USD), volume and ratio floors, each passed on equality; no sells pass any ratio; the "
       "first trade's SOL reserve is no floor",
       {{"A", "w1", "buy", 0, 1.0, std::nullopt, 22.49, 1.5},
        {"B", "w1", "buy", 1, 1.0, std::nullopt, 22.5, 1.0, 1.0},
        {"B", "w2", "sell", 2, 1.0, std::nullopt, 30.0, 0.5},
        {"C", "w1", "buy", 3},
        {"C", "w2", "sell", 4, 1.0, std::nullopt, 30.0, 0.6},
        {"D", "w1", "buy", 5, 1.0, std::nullopt, 30.0, 1.4},
        {"E", "w1", "buy", 6, 1.0, std::nullopt, 30.0, 1.3}},
       with(no_bundle,
            [](StrategyConfig& c) { c.min_liquidity_usd = 4500, c.min_volume_24h = 1.4, c.min_buy_sell_ratio = 2.0; }),
       {{"B", "manual", 1, 2, 1.0}, {"D", "manual", 5, 5, 1.0}}},
  };
  for (const Case& c : cases) {
    const BacktestRun run = run_backtest_simulation(history_of(c.history), c.config, kSolUsd);
    ASSERT_EQ(run.trades.size(), c.trades.size()) << c.name;
    for (std::size_t i = 0; i < c.trades.size(); ++i) {
      const SimulatedTrade& got = run.trades[i];
      const Expected& want = c.trades[i];
      EXPECT_EQ(got.mint, want.mint) << c.name;
      EXPECT_EQ(got.exit_reason, want.exit_reason) << c.name;
      EXPECT_EQ(got.entry_time, want.entry_time) << c.name;
      EXPECT_EQ(got.exit_time, want.exit_time) << c.name;
      EXPECT_EQ(got.entry_price, 1.0) << c.name;
      EXPECT_EQ(got.exit_price, want.exit_price) << c.name;
      const double pnl_pct = (want.exit_price - 1.0) / 1.0 * 100.0;
      EXPECT_EQ(got.pnl_pct, pnl_pct) << c.name;
      EXPECT_EQ(got.pnl_sol, pnl_pct / 100.0 * 0.1) << c.name;
    }
    EXPECT_EQ(run.result.total_trades, c.trades.size()) << c.name;
    EXPECT_EQ(run.result.config, c.config) << c.name;
  }
}

// Tokens are visited in the order of their first trade, whatever the order
// of their trades' exits: here B's trade closes first.
TEST(SimulatorTest, FiguresOverTradesInTheOrderOfTheTokens) {
  StrategyConfig c = base_config();
  c.bundle_threshold = 100;
  c.take_profit_pct = 50.0;
  c.stop_loss_pct = 100.0;
  const BacktestRun run = run_backtest_simulation(history_of({{"A", "w1", "buy", 0},
                                                              {"B", "w1", "buy", 1},
                                                              {"C", "w1", "buy", 2},
                                                              {"B", "w2", "sell", 10, 0.8},
                                                              {"C", "w2", "sell", 20, 0.6},
                                                              {"A", "w2", "sell", 30, 1.5}}),
                                                  c, kSolUsd);
  const BacktestResult& r = run.result;
  EXPECT_EQ(r.tokens_traded.texts(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(r.total_trades, 3u);
  EXPECT_EQ(r.winning_trades, 1u);
  EXPECT_EQ(r.losing_trades, 2u);
  EXPECT_NEAR(r.win_rate, 100.0 / 3.0, 1e-12);
  EXPECT_NEAR(r.total_pnl, -0.01, 1e-12);
  EXPECT_NEAR(r.average_pnl, -0.01 / 3.0, 1e-12);
  EXPECT_NEAR(r.profit_factor, 0.05 / 0.06, 1e-12);
  EXPECT_NEAR(r.average_win, 0.05, 1e-12);
  EXPECT_NEAR(r.average_loss, 0.03, 1e-12);
  EXPECT_NEAR(r.largest_win, 0.05, 1e-12);
  EXPECT_NEAR(r.largest_loss, 0.04, 1e-12);
  EXPECT_NEAR(r.max_drawdown, 0.06, 1e-12);  // peak 0.05 after A, low -0.01 after C
  EXPECT_EQ(r.average_hold_time_ms, (30 + 9 + 18) / 3);
  const double mean = (50.0 - 20.0 - 40.0) / 3.0;
  const double sd = std::sqrt((std::pow(50 - mean, 2) + std::pow(-20 - mean, 2) + std::pow(-40 - mean, 2)) / 3.0);
  EXPECT_NEAR(r.sharpe_ratio, mean / sd, 1e-9);
}

TEST(SimulatorTest, EdgeFigures) {
  StrategyConfig c = base_config();
  c.bundle_threshold = 100;
  const BacktestResult empty = run_backtest_simulation(ReplayHistory{}, c, kSolUsd).result;
  EXPECT_EQ(empty, (BacktestResult{c}));

  // One loss: its drawdown, no variance, so no Sharpe ratio.
  const BacktestResult one =
      run_backtest_simulation(history_of({{"A", "w1", "buy", 0}, {"A", "w2", "sell", 10, 0.8}}), c, kSolUsd).result;
  EXPECT_NEAR(one.max_drawdown, 0.02, 1e-12);
  EXPECT_EQ(one.sharpe_ratio, 0.0);
  EXPECT_EQ(one.profit_factor, 0.0);

  // Winners only: no profit factor.
  const BacktestResult wins =
      run_backtest_simulation(history_of({{"A", "w1", "buy", 0}, {"A", "w2", "sell", 10, 1.5}}), c, kSolUsd).result;
  EXPECT_EQ(wins.profit_factor, 0.0);
  EXPECT_EQ(wins.max_drawdown, 0.0);
}

}  // namespace
}  // namespace quorvel::backtesting
