/*
 * Closes trades through the pool and checks the stored fees and profits, the event sent
 * afterwards, and what a caller is told when the write worker is gone, drops the request or
 * answers too late. close_trade works out the sale's fees itself from the trade and the configured
 * charges, while close_trade_with_fees stores figures its caller worked out. Both hand the write
 * to a worker and wait for its reply.
 */
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "pool_fixture.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database::testing {
namespace {

using quorvel::testing::LogCapture;

// Fits numeric cells: text comes back inside single quotes, on which std::stod throws.
double number(const std::string& quoted) { return std::stod(quoted); }

class CloseThroughPoolTest : public PoolTest {};

TEST_F(CloseThroughPoolTest, SaleFeesAreAddedOnceToTheBuyFeesWithTheConfiguredOrDefaultCharges) {
  struct Case {
    const char* label;
    std::optional<std::pair<double, double>> priority_and_network_fees;
    double sale_fees;
    double net_profit;
    double effective_price;
  };
  const Case cases[] = {
      {"no configuration row", std::nullopt, 0.019855, 0.960145, 0.001960145},
      {"configured charges", std::pair{0.001, 0.0001}, 0.0209, 0.9591, 0.0019591},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database and the id T1, so the former trade and configuration have to go
    // first.
    sql("DELETE FROM trades");
    sql("DELETE FROM global_trading_config");
    if (c.priority_and_network_fees) {
      config::GlobalTradingConfig config;
      std::tie(config.priority_fee_sol, config.network_fee_sol) = *c.priority_and_network_fees;
      ASSERT_TRUE(run(pool_->save_global_trading_config(config)).ok());
    }
    insert_trade("T1", {{"amount_sol", "1.0"}, {"buy_price", "0.001"}, {"total_fees_sol", "0.002"}});
    auto events = record_events();
    const runtime::Status closed = run(pool_->close_trade("T1", "Take Profit", 0.002, 100.0, 1.0));
    ASSERT_TRUE(closed.ok()) << closed.error();
    EXPECT_EQ(column("T1", "status"), "'closed'");
    EXPECT_NEAR(number(column("T1", "total_fees_sol")), 0.002 + c.sale_fees, 1e-12);
    EXPECT_NEAR(number(column("T1", "net_pnl")), c.net_profit, 1e-12);
    EXPECT_NEAR(number(column("T1", "effective_sell_price")), c.effective_price, 1e-15);
    const std::string text = column("T1", "sell_fees_breakdown");
    // The cell is read as a quoted SQL literal, so its first and last characters aren't part of
    // the JSON.
    const auto breakdown = nlohmann::json::parse(text.substr(1, text.size() - 2));
    EXPECT_NEAR(breakdown["total_fees_sol"].get<double>(), c.sale_fees, 1e-12);
    EXPECT_NEAR(breakdown["gross_amount_sol"].get<double>(), 1.98, 1e-12);
    EXPECT_NEAR(breakdown["quorvel_platform_fee_sol"].get<double>(), 0.0099, 1e-12);
    EXPECT_NEAR(breakdown["slippage_impact_sol"].get<double>(), 0.02, 1e-12);
    EXPECT_EQ(breakdown["input_amount_sol"], 0.0);
    // The event may arrive after the close has returned, so it is waited for.
    ASSERT_TRUE(eventually([&] {
      for (const auto& s : events->sent()) {
        if (s.event == "cache-trade-closed") return nlohmann::json::parse(s.text)["trade_id"] == "T1";
      }
      return false;
    }));
  }
}

TEST_F(CloseThroughPoolTest, APartlySoldTradePaysFeesOnTheTokensItStillHolds) {
  // 600 of 1,000 tokens sold for 1.2 SOL (+0.6); the 400 left cost 0.4.
  insert_trade("P1", {{"status", "'partial'"}, {"amount_sol", "1.0"}, {"buy_price", "0.001"},
                      {"original_token_amount", "1000"}, {"remaining_token_amount", "400"}, {"realized_pnl", "0.6"},
                      {"total_sold_sol", "1.2"}, {"total_fees_sol", "0.002"}});
  // The profit handed in covers the 400 remaining tokens; the close adds the 0.6 realised earlier
  // and stores 1.0.
  const double rest_pnl = 400 * (0.002 - 0.001);
  ASSERT_TRUE(run(pool_->close_trade("P1", "Stop Loss", 0.002, 100.0, rest_pnl)).ok());
  // 400 tokens bring 0.8, or 0.792 after slippage, so the fees are 0.000055 + 0.00792 = 0.007975.
  // Charging the original 1000 tokens would take 0.019855 and bill the part already sold again.
  const double gross = 400 * 0.002 * 0.99;
  const double sale_fees = 0.00005 + 0.000005 + 2 * 0.005 * gross;
  EXPECT_NEAR(number(column("P1", "total_fees_sol")), 0.002 + sale_fees, 1e-12);
  EXPECT_NEAR(number(column("P1", "pnl")), 0.6 + 0.4, 1e-12);
  EXPECT_NEAR(number(column("P1", "change_pct")), 100.0, 1e-9);
  EXPECT_NEAR(number(column("P1", "net_pnl")), 1.0 - (400 * 0.002 - gross) - sale_fees, 1e-12);
}

TEST_F(CloseThroughPoolTest, DebugLineShowsTheWorkedExample) {
  sql("DELETE FROM global_trading_config");
  insert_trade("T1", {{"amount_sol", "1.0"}, {"buy_price", "0.001"}});
  LogCapture logs;
  logging::set_level(logging::Level::Debug);
  ASSERT_TRUE(run(pool_->close_trade("T1", "Take Profit", 0.002, 100.0, 1.0)).ok());
  EXPECT_TRUE(logs.contains("🔄 Attempting to close trade: T1 with reason: Take Profit"));
  EXPECT_TRUE(logs.contains(
      "💰 Calculated fees - Total: 0.019855 SOL, Net P&L: 0.960145 SOL, Effective sell price: 0.001960145"));
  EXPECT_TRUE(logs.contains("✅ Trade T1 closed successfully"));
}

// Nothing spent means no tokens, and a price per token would be a division by zero; 0 is stored
// instead.
TEST_F(CloseThroughPoolTest, TradeWithoutSpentSolHasNoEffectivePrice) {
  insert_trade("T0", {{"amount_sol", "0.0"}, {"buy_price", "0.001"}});
  ASSERT_TRUE(run(pool_->close_trade("T0", "Manual", 0.002, 0.0, 0.0)).ok());
  EXPECT_EQ(number(column("T0", "effective_sell_price")), 0.0);
}

TEST_F(CloseThroughPoolTest, UnknownTradeIsNotFoundAndNothingIsClosed) {
  insert_trade("T1");
  const runtime::Status closed = run(pool_->close_trade("nope", "Manual", 0.02, 100.0, 1.0));
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Trade not found: nope");
  EXPECT_EQ(column("T1", "status"), "'open'");
}

// The stored 0.002 is replaced by the caller's 0.0123, where close_trade would add to it. A caller
// that needs the closing event can't rely on this method to send it.
TEST_F(CloseThroughPoolTest, CloseWithFeesStoresTheCallersFiguresOnlyAndAnnouncesNothing) {
  insert_trade("T1", {{"total_fees_sol", "0.002"}});
  auto events = record_events();
  const runtime::Status closed = run(pool_->close_trade_with_fees(std::string(R"({"x":1})"), std::string("raw"), "T1",
                                                         "Stop Loss", 0.005, -50.0, -0.5, 0.0049, 0.0123, -0.51));
  ASSERT_TRUE(closed.ok()) << closed.error();
  EXPECT_EQ(number(column("T1", "total_fees_sol")), 0.0123);
  EXPECT_EQ(number(column("T1", "net_pnl")), -0.51);
  EXPECT_EQ(number(column("T1", "effective_sell_price")), 0.0049);
  EXPECT_EQ(column("T1", "sell_fees_breakdown"), R"('{"x":1}')");
  ASSERT_TRUE(run(pool_->get_trade_by_id("T1")).ok());
  EXPECT_TRUE(events->sent().empty());
}

TEST(CloseThroughStubPool, ClosedOrDroppingWriteWorkerGivesTheCloseTexts) {
  runtime::ScopedRuntime scoped;
  {
    LogCapture logs;
    StubPool closed;
    // Without a receiver the channel is closed, so the request can't even be sent.
    closed.write_rx.reset();
    const runtime::Status s = runtime::block_on(
        closed.pool().close_trade_with_fees(std::nullopt, std::nullopt, "T1", "r", 1, 1, 1, 1, 1, 1));
    EXPECT_EQ(s.error(), "Database write channel is closed");
    EXPECT_TRUE(logs.contains("💥 Database write channel is closed! Cannot process close trade for: T1"));
  }
  {
    LogCapture logs;
    StubPool dropping;
    // Here the request is taken but its reply channel is dropped, which the caller sees as a
    // different error.
    dropping.drop_writes();
    const runtime::Status s = runtime::block_on(
        dropping.pool().close_trade_with_fees(std::nullopt, std::nullopt, "T1", "r", 1, 1, 1, 1, 1, 1));
    EXPECT_EQ(s.error(), "Response channel error: channel closed");
    EXPECT_TRUE(logs.contains("💥 CloseTrade response channel was dropped for: T1"));
  }
}

// The same two failures carry other texts here than for a close, so code matching on the text
// can't treat the calls alike.
TEST(CloseThroughStubPool, ClearAllDataNamesAGoneOrDroppingWriteWorker) {
  runtime::ScopedRuntime scoped;
  StubPool closed;
  closed.write_rx.reset();
  EXPECT_EQ(runtime::block_on(closed.pool().clear_all_data()).error(), "Database pool disconnected");
  StubPool dropping;
  dropping.drop_writes();
  EXPECT_EQ(runtime::block_on(dropping.pool().clear_all_data()).error(), "ClearAllData response dropped");
}

class CloseDeadlineTest : public PoolTest {
 protected:
  CloseDeadlineTest() : PoolTest(true) {}
};

TEST_F(CloseDeadlineTest, CloseThatOutlivesItsCallerStillClosesAndAnnouncesItself) {
  insert_trade("T1", {{"amount_sol", "1.0"}, {"buy_price", "0.001"}});
  auto events = record_events();
  LogCapture logs;
  WorkerGate writes;
  // Holding the write worker keeps the close waiting until its deadline is past.
  writes.hold(pool_->write_tx());
  auto close = runtime::spawn(pool_->close_trade("T1", "Stop Loss", 0.002, 100.0, 1.0));
  // The health monitor's timer and the close's deadline.
  ASSERT_TRUE(clock_->wait_for_sleepers(2));
  // Moving the clock before the close has started its timer would leave that deadline in the
  // future and the join below waiting.
  clock_->advance(std::chrono::seconds(10));
  const runtime::Result<runtime::Status> outcome = runtime::block_on(close.join());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome->error(), "Database operation timeout");
  EXPECT_TRUE(logs.contains("⏰ Timeout waiting for CloseTrade response for: T1"));
  EXPECT_EQ(column("T1", "status"), "'open'");

  writes.release();
  // The held request is still carried out once released. Its reply finds no receiver, which is
  // logged, yet the trade is closed and the event goes out, so a caller must not take the timeout
  // as proof that the trade is still open.
  ASSERT_TRUE(eventually([&] { return logs.contains("💥 Failed to send CloseTrade reply for T1: Ok(())"); }));
  EXPECT_EQ(column("T1", "status"), "'closed'");
  EXPECT_TRUE(eventually([&] {
    for (const auto& s : events->sent()) {
      if (s.event == "cache-trade-closed") return true;
    }
    return false;
  }));
}

}  // namespace
}  // namespace quorvel::database::testing
