/*
 * Checks the counts and profits that get_trade_stats and load_trading_cache derive from stored
 * trades, and the log lines of the statistics. The two follow different rules: the statistics
 * judge a closed trade by net_pnl before realized_pnl and price open trades from the row, while
 * the cache judges by realized_pnl and takes prices from raw_transactions. Tests therefore insert
 * transactions before a cache load whose open profit they check.
 */
#include <gmock/gmock.h>

#include "database/database.hpp"
#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"
#include "trade_fixture.hpp"

namespace quorvel::database {
namespace {

using namespace quorvel::database::testing;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

// 0.1 SOL for 100000 tokens at 0.000001; half sold by an executed step that
// realised 0.02, the other step pending.
Columns half_sold_partial() {
  return {{"status", "'partial'"},
          {"take_profit_mode", "'partial_steps'"},
          {"amount_sol", "0.1"},
          {"buy_price", "0.000001"},
          {"current_price", "0.000002"},
          {"original_token_amount", "100000.0"},
          {"remaining_token_amount", "50000.0"},
          {"realized_pnl", "0.02"},
          {"steps_json", R"('[{"id":"a","profit_pct_target":50,"sell_percentage":50,"status":"executed",)"
                         R"("step_pnl":0.02},{"id":"b","profit_pct_target":90,"sell_percentage":50,)"
                         R"("status":"pending"}]')"}};
}

// std::to_string writes six decimals, so a test price finer than 0.000001 would be stored rounded.
// The signature and mint are pasted between quotes and must not contain one.
std::string raw_transaction(const std::string& signature, const std::string& mint, double price, long timestamp) {
  return "INSERT INTO raw_transactions (signature, mint, trader_public_key, tx_type, token_amount, sol_amount, "
         "v_tokens_in_bonding_curve, v_sol_in_bonding_curve, price, market_cap_sol, pool, timestamp) VALUES ('" +
         signature + "', '" + mint + "', 'w', 'buy', 1, 1, 1, 1, " + std::to_string(price) + ", 1, 'p', " +
         std::to_string(timestamp) + ")";
}

class TradeStatistics : public TradeDatabase {};

// Four rows have the exact status closed. Two win, one of them by realized_pnl because its net is
// null; one loses by its net despite a positive realized_pnl; the zero one is neither but still
// divides the win rate, 2 of 4. The realised sum is 0.05 - 0.01 + 0.02 = 0.06. The row spelled
// Closed adds to the total but not to the closed count or the profit.
TEST_F(TradeStatistics, CountsAndTheirLogLines) {
  insert_trade("win", {{"status", "'closed'"}, {"net_pnl", "0.05"}});
  insert_trade("loss-by-net", {{"status", "'closed'"}, {"net_pnl", "-0.01"}, {"realized_pnl", "0.05"}});
  insert_trade("win-by-realised", {{"status", "'closed'"}, {"net_pnl", "NULL"}, {"realized_pnl", "0.02"}});
  insert_trade("even", {{"status", "'closed'"}, {"net_pnl", "0.0"}});
  insert_trade("open", {{"current_price", "0.01"}});
  insert_trade("capital", {{"status", "'Closed'"}, {"net_pnl", "5.0"}});
  quorvel::testing::LogCapture log;
  auto stats = db_->get_trade_stats(std::nullopt);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total, 6);
  EXPECT_EQ(stats->openCount, 1);
  EXPECT_EQ(stats->closedCount, 4);
  EXPECT_EQ(stats->wins, 2);
  EXPECT_EQ(stats->losses, 1);
  EXPECT_EQ(stats->winRate, 50.0);
  EXPECT_THAT(stats->realizedPnl, DoubleNear(0.06, 1e-12));
  EXPECT_EQ(stats->openPnl, 0.0);
  EXPECT_TRUE(log.contains("🔍 [DB-STATS] Raw counts from database: total=6, open=1, closed=4, wins=2, losses=1"));
  std::vector<std::string> statuses;
  for (const auto& line : log.lines()) {
    for (const char* marker : {"🔍 [DB-STATS] Trade statuses", "  - Status '"}) {
      const auto at = line.find(marker);
      // Cutting at the marker drops whatever the logger puts in front, so whole messages can be
      // compared in order.
      if (at != std::string::npos) statuses.push_back(line.substr(at));
    }
  }
  EXPECT_THAT(statuses, ElementsAre("🔍 [DB-STATS] Trade statuses in database:", "  - Status 'Closed': 1 trades",
                                    "  - Status 'closed': 4 trades", "  - Status 'open': 1 trades"));
}

// The 50000 tokens left gained 0.000001 apiece, which makes 0.05 open; with the 0.02 already
// realised the total is 0.07. A net_pnl of 0.0 must act like null here, or the realised 0.02 would
// be lost from the sum.
TEST_F(TradeStatistics, APartlySoldTradeCountsItsRealisedProfitOnce) {
  for (const char* net : {"NULL", "0.0"}) {
    open_fresh(net);
    Columns columns = half_sold_partial();
    columns["net_pnl"] = net;
    insert_trade("partial", columns);
    auto stats = db_->get_trade_stats(std::nullopt);
    ASSERT_TRUE(stats.ok()) << stats.error();
    EXPECT_THAT(stats->realizedPnl, DoubleNear(0.02, 1e-12)) << net;
    EXPECT_THAT(stats->openPnl, DoubleNear(0.05, 1e-12)) << net;
    EXPECT_THAT(stats->totalPnl, DoubleNear(0.07, 1e-12)) << net;
    EXPECT_EQ(stats->openCount, 1) << net;

    auto cache = db_->load_trading_cache();
    ASSERT_TRUE(cache.ok()) << cache.error();
    // The cache values open trades at the newest transaction of their mint, so this row has to
    // exist before the load whose profits are checked.
    run(raw_transaction("sig", "Mint1", 0.000002, 10));
    cache = db_->load_trading_cache();
    EXPECT_THAT(cache->realized_pnl, DoubleNear(0.02, 1e-12)) << net;
    EXPECT_THAT(cache->open_pnl, DoubleNear(0.05, 1e-12)) << net;
    EXPECT_THAT(cache->total_pnl, DoubleNear(0.07, 1e-12)) << net;
  }
}

// For an unsold trade the open profit is the bought tokens times the price gain: 0.1 SOL at
// 0.000001 buys 100000 tokens, and a gain of 0.000001 makes 0.1. An original_token_amount of 0
// makes partial steps use the same derived amount. A buy price of 0 yields 0 instead of a division
// by zero.
TEST_F(TradeStatistics, OpenProfitOfOneTrade) {
  const struct {
    const char* name;
    Columns columns;
    double expected;
  } cases[] = {
      {"sell all", {{"amount_sol", "0.1"}, {"buy_price", "0.000001"}, {"current_price", "0.000002"}}, 0.1},
      {"buy price 0", {{"amount_sol", "0.1"}, {"buy_price", "0.0"}, {"current_price", "0.000002"}}, 0.0},
      {"partial steps without a token amount",
       {{"take_profit_mode", "'partial_steps'"}, {"original_token_amount", "0.0"}, {"amount_sol", "0.1"},
        {"buy_price", "0.000001"}, {"current_price", "0.0000015"}},
       0.05},
      {"mode NULL", {{"take_profit_mode", "NULL"}, {"amount_sol", "0.1"}, {"buy_price", "0.000001"},
                     {"current_price", "0.000002"}}, 0.1},
      {"partial steps, nothing sold",
       {{"take_profit_mode", "'partial_steps'"}, {"original_token_amount", "100000.0"}, {"amount_sol", "0.1"},
        {"buy_price", "0.000001"}, {"current_price", "0.000003"}},
       0.2},
  };
  for (const auto& c : cases) {
    open_fresh(c.name);
    insert_trade("t", c.columns);
    auto stats = db_->get_trade_stats(std::nullopt);
    ASSERT_TRUE(stats.ok()) << c.name << ": " << stats.error();
    EXPECT_THAT(stats->openPnl, DoubleNear(c.expected, 1e-12)) << c.name;
    EXPECT_EQ(stats->winRate, 0.0) << c.name;
  }
}

// The filter covers the figures but not the status log, where the closed line still counts both
// modes. The open trade gains 1.0: one SOL at the default 0.01 buys 100 tokens, each up 0.01.
// Comparing the JSON text also fixes the member order.
TEST_F(TradeStatistics, ByMode) {
  insert_trade("real-win", {{"mode", "'real'"}, {"status", "'closed'"}, {"net_pnl", "0.4"}});
  insert_trade("real-open", {{"mode", "'real'"}, {"current_price", "0.02"}});
  insert_trade("sim-loss", {{"status", "'closed'"}, {"net_pnl", "-0.1"}});
  quorvel::testing::LogCapture log;
  auto stats = db_->get_trade_stats(std::string("real"));
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->to_json(),
            R"({"total":2,"openCount":1,"closedCount":1,"wins":1,"losses":0,"winRate":100.0,"realizedPnl":0.4,)"
            R"("openPnl":1.0,"totalPnl":1.4})");
  EXPECT_TRUE(log.contains("  - Status 'closed': 2 trades"));
}

// Unlike get_trade_by_id, which replaces a null price with 0.01, the statistics return an error
// for the whole set.
TEST_F(TradeStatistics, AnOpenTradeWithoutAPriceFailsTheStatistics) {
  insert_trade("t", {{"current_price", "NULL"}});
  auto stats = db_->get_trade_stats(std::nullopt);
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(stats.error(), "Invalid column type Null at index: 3, name: current_price");
}

// For Shared the row with timestamp 30 sets the price, though the one with timestamp 20 was
// inserted later; a gains 0.1 and b 0.2, so 0.3 is open. Quiet has no transaction and adds no open
// profit, and Elsewhere has no open trade and gets no price entry. Realised profit is 0.2 closed
// plus 0.1 partial. A closed trade with null realized_pnl is neither win nor loss.
TEST_F(TradeStatistics, TradingCacheLoad) {
  insert_trade("a", {{"mint", "'Shared'"}, {"amount_sol", "0.1"}, {"buy_price", "0.000001"}, {"open_date", "1"}});
  insert_trade("b", {{"mint", "'Shared'"}, {"amount_sol", "0.2"}, {"buy_price", "0.000001"}, {"open_date", "2"}});
  insert_trade("unpriced", {{"mint", "'Quiet'"}});
  insert_trade("won-by-realised", {{"status", "'closed'"}, {"realized_pnl", "0.2"}, {"net_pnl", "-0.01"}});
  insert_trade("no-realised", {{"status", "'closed'"}, {"realized_pnl", "NULL"}});
  insert_trade("partial", {{"status", "'partial'"}, {"mint", "'Quiet'"}, {"realized_pnl", "0.1"}});
  run(raw_transaction("s1", "Shared", 0.000001, 10));
  run(raw_transaction("s2", "Shared", 0.000002, 30));
  run(raw_transaction("s3", "Shared", 0.000009, 20));
  run(raw_transaction("s4", "Elsewhere", 0.5, 40));
  const std::int64_t before = runtime::synced_now_ms();
  auto cache = db_->load_trading_cache();
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_GE(cache->last_updated, before);
  EXPECT_EQ(cache->trades.size(), 4u);
  EXPECT_EQ(cache->open_trades, 4u);
  ASSERT_EQ(cache->latest_prices.size(), 1u);
  EXPECT_EQ(cache->latest_prices.at("Shared"), 0.000002);
  EXPECT_EQ(cache->total_trades, 6);
  EXPECT_EQ(cache->closed_trades, 2);
  EXPECT_EQ(cache->wins, 1);
  EXPECT_EQ(cache->losses, 0);
  EXPECT_EQ(cache->win_rate, 50.0);
  EXPECT_THAT(cache->realized_pnl, DoubleNear(0.3, 1e-12));
  EXPECT_THAT(cache->open_pnl, DoubleNear(0.3, 1e-12));
  EXPECT_THAT(cache->total_pnl, DoubleNear(0.6, 1e-12));
}

// Prices are looked up for mints of open trades, so Mint1 gets no entry although it has a
// transaction.
TEST_F(TradeStatistics, TradingCacheWithoutOpenTrades) {
  insert_trade("c", {{"status", "'closed'"}, {"realized_pnl", "-0.2"}});
  run(raw_transaction("s1", "Mint1", 0.5, 10));
  auto cache = db_->load_trading_cache();
  ASSERT_TRUE(cache.ok()) << cache.error();
  EXPECT_TRUE(cache->trades.empty());
  EXPECT_TRUE(cache->latest_prices.empty());
  EXPECT_EQ(cache->open_pnl, 0.0);
  EXPECT_EQ(cache->losses, 1);
  EXPECT_EQ(cache->total_pnl, -0.2);
}

}  // namespace
}  // namespace quorvel::database
