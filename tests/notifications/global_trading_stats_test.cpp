#include "notifications/global_trading_stats.hpp"

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "cache/token_sources.hpp"
#include "database/pool/database_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/snapshot_manager.hpp"
#include "support/text_lines.hpp"
#include "support/trade_rows.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::notifications {
namespace {

using ::testing::ElementsAre;

records::TradeRecord closed(const std::string& id, double pnl, double amount = 1.0, const char* mode = "simulation") {
  records::TradeRecord trade;
  trade.id = id;
  trade.status = "closed";
  trade.mode = mode;
  trade.pnl = pnl;
  trade.amountSOL = amount;
  return trade;
}

TEST(SummarizeClosedTradesTest, CountsSumsAndExtremesOfTheModesTrades) {
  struct Case {
    const char* name;
    std::vector<records::TradeRecord> trades;
    GlobalTradingStats expected;
  };
  auto with_fees = [](records::TradeRecord trade, double fees) {
    trade.total_fees_sol = fees;
    return trade;
  };
  const Case cases[] = {
      {"no trade", {}, {}},
      {"only the other mode", {closed("r", 5.0, 1.0, "real"), closed("R", 1.0, 1.0, "Real")}, {}},
      {"a win, a zero and a loss; the other mode's bigger profit left out",
       {with_fees(closed("a", 0.5), 0.01), closed("r", 5.0, 1.0, "real"), with_fees(closed("b", 0.0), 0.02),
        closed("c", -0.2, 0.5), closed("s", 9.0, 1.0, "SIMULATION")},
       {.total_trades = 3, .winning_trades = 1, .losing_trades = 2, .win_rate = 100.0 / 3.0, .total_pnl_sol = 0.3,
        .avg_pnl_sol = 0.3 / 3.0, .best_trade_pnl = 0.5, .best_trade_pct = 50.0, .worst_trade_pnl = -0.2,
        .worst_trade_pct = -40.0, .total_fees_sol = 0.03}},
      {"the last of equal highest, the first of equal lowest",
       {closed("a", 0.5, 1.0), closed("b", -0.1, 1.0), closed("c", 0.5, 2.0), closed("d", -0.1, 0.5)},
       {.total_trades = 4, .winning_trades = 2, .losing_trades = 2, .win_rate = 50.0, .total_pnl_sol = 0.8,
        .avg_pnl_sol = 0.2, .best_trade_pnl = 0.5, .best_trade_pct = 25.0, .worst_trade_pnl = -0.1,
        .worst_trade_pct = -10.0}},
      {"no amount as best and worst",
       {closed("a", 0.2, 0.0)},
       {.total_trades = 1, .winning_trades = 1, .win_rate = 100.0, .total_pnl_sol = 0.2, .avg_pnl_sol = 0.2,
        .best_trade_pnl = 0.2, .worst_trade_pnl = 0.2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GlobalTradingStats stats = summarize_closed_trades(c.trades, "simulation");
    EXPECT_EQ(stats.total_trades, c.expected.total_trades);
    EXPECT_EQ(stats.winning_trades, c.expected.winning_trades);
    EXPECT_EQ(stats.losing_trades, c.expected.losing_trades);
    EXPECT_DOUBLE_EQ(stats.win_rate, c.expected.win_rate);
    EXPECT_DOUBLE_EQ(stats.total_pnl_sol, c.expected.total_pnl_sol);
    EXPECT_DOUBLE_EQ(stats.avg_pnl_sol, c.expected.avg_pnl_sol);
    EXPECT_DOUBLE_EQ(stats.best_trade_pnl, c.expected.best_trade_pnl);
    EXPECT_DOUBLE_EQ(stats.best_trade_pct, c.expected.best_trade_pct);
    EXPECT_DOUBLE_EQ(stats.worst_trade_pnl, c.expected.worst_trade_pnl);
    EXPECT_DOUBLE_EQ(stats.worst_trade_pct, c.expected.worst_trade_pct);
    EXPECT_DOUBLE_EQ(stats.total_fees_sol, c.expected.total_fees_sol);
    EXPECT_EQ(stats.total_pnl_usd, 0.0);
    EXPECT_EQ(stats.current_balance_sol, 0.0);
  }
}

class FixedPrice final : public cache::SolPriceSource {
 public:
  runtime::Task<double> sol_usd_price() const override { co_return 200.0; }
};

// A pool on a fresh file holding two closed simulated trades, one open one
// and a closed real one; no App and no balance manager unless a test
// publishes them.
class CalculateGlobalStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(path);
    ASSERT_TRUE(pool.ok()) << pool.error();
    pool_ = std::make_shared<database::DatabasePool>(std::move(pool).value());
    auto db = database::testing::raw_connection(path);
    using quorvel::testing::insert_trade_sql;
    db.exec(insert_trade_sql("win", {{"status", "'closed'"}, {"pnl", "0.5"}, {"close_date", "3000"}}));
    db.exec(insert_trade_sql("loss", {{"status", "'closed'"}, {"pnl", "-0.1"}, {"close_date", "2000"}}));
    db.exec(insert_trade_sql("open", {{"pnl", "4.0"}}));
    db.exec(insert_trade_sql("real", {{"status", "'closed'"}, {"pnl", "7.0"}, {"mode", "'real'"}}));
  }
  void TearDown() override {
    app_access::clear_global_app();
    wallet::clear_realtime_balance_manager();
  }
  runtime::Result<GlobalTradingStats> calculate(const database::DatabasePool& pool, const std::string& mode = "simulation") {
    ::testing::internal::CaptureStdout();
    auto stats = runtime::block_on(calculate_global_stats(pool, mode));
    printed = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    return stats;
  }
  void publish_app() {
    app::App app;
    app.db_pool = pool_;
    app.sol_price = std::make_shared<FixedPrice>();
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }

  runtime::ScopedRuntime runtime_;
  std::shared_ptr<database::DatabasePool> pool_;
  std::vector<std::string> printed;
};

TEST_F(CalculateGlobalStatsTest, WithoutAppOrManagerTheFallbackPriceAndNoBalance) {
  quorvel::testing::LogCapture log;
  const auto stats = calculate(*pool_);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total_trades, 2u);
  EXPECT_DOUBLE_EQ(stats->total_pnl_sol, 0.4);
  EXPECT_DOUBLE_EQ(stats->total_pnl_usd, 0.4 * 150.0);
  EXPECT_EQ(stats->current_balance_sol, 0.0);
  EXPECT_THAT(printed, ElementsAre("📊 [TELEGRAM-STATS] Calculating global stats for mode: simulation",
                                   "📊 [TELEGRAM-STATS] Found 2 closed trades in simulation mode"));
  EXPECT_EQ(log.count("WARN  quorvel_v2_lib::notifications::telegram] Failed to get Binance WS for SOL price - "
                      "using fallback"),
            1u);
}

TEST_F(CalculateGlobalStatsTest, TheStreamsPriceAndTheSnapshotsAvailableBalance) {
  publish_app();
  records::BalanceSnapshot snapshot;
  snapshot.available_sol = 7.5;
  snapshot.total_sol = 9.0;
  quorvel::testing::register_snapshot_manager(snapshot);
  quorvel::testing::LogCapture log;
  const auto stats = calculate(*pool_, "real");
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->total_trades, 1u);
  EXPECT_DOUBLE_EQ(stats->total_pnl_usd, 7.0 * 200.0);
  EXPECT_EQ(stats->current_balance_sol, 7.5);
  EXPECT_FALSE(log.contains("WARN"));
}

TEST_F(CalculateGlobalStatsTest, AFailedSnapshotGivesNoBalanceAndAWarning) {
  quorvel::testing::register_snapshot_manager(
      runtime::Result<records::BalanceSnapshot>::failure("Failed to get initial balance: locked"));
  quorvel::testing::LogCapture log;
  const auto stats = calculate(*pool_);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->current_balance_sol, 0.0);
  EXPECT_TRUE(log.contains("WARN  quorvel_v2_lib::notifications::telegram] Failed to get balance snapshot for "
                           "Telegram: Failed to get initial balance: locked"));
}

TEST_F(CalculateGlobalStatsTest, UnreadableClosedTradesAreTheOnlyFailure) {
  const database::DatabasePool gone = database::testing::pool_without_workers();
  const auto stats = calculate(gone);
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(stats.error(), "Failed to get trades: Database pool disconnected");
  EXPECT_THAT(printed, ElementsAre("📊 [TELEGRAM-STATS] Calculating global stats for mode: simulation"));
}

}  // namespace
}  // namespace quorvel::notifications
