/*
 * Follows a sell engine from its creation to its end: refused trades, a stop signal, a closed bus,
 * a failing read, and the ticks in between. The engine runs as its own task, so the tests publish
 * prices or move a manual clock and then wait for log lines, sleepers or exit requests before they
 * assert. A test that starts an engine lets it end, by its stop sender or another cause, and joins
 * it before reading final counts.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "log/log.hpp"
#include "support/operation_channels.hpp"
#include "support/sell_engine_fixture.hpp"

namespace quorvel::strategy::testing {
namespace {

using namespace std::chrono_literals;

// 2030-01-01 00:00:00 UTC.
constexpr std::int64_t kDay = 1'893'456'000'000;
constexpr std::int64_t kHourMs = 3'600'000;

class SellEngineLifecycleTest : public trading::testing::SellEngineTest {
 protected:
  runtime::Result<trading::SellEngineHandle> create(const std::string& trade_id) {
    // Waits only for the creation; the engine's loop goes on as a separate task, reached through
    // the returned handle.
    return runtime::block_on(trading::IndividualSellEngine::create(events_, trade_id, pool_, bus_, manager_));
  }
  // Started and parked in its wait: its receiver is on the bus and its
  // timer's first tick is counted.
  trading::SellEngineHandle started(const std::string& trade_id) {
    runtime::Result<trading::SellEngineHandle> handle = create(trade_id);
    EXPECT_TRUE(handle.ok()) << (handle.ok() ? "" : handle.error());
    // The pool's own sleepers are counted in, and the extra one is the engine's timer. Returning
    // earlier would let a test publish before the engine has its receiver, and that update would
    // be lost.
    EXPECT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
    return std::move(handle).value();
  }
  // Blocks until the task has ended, so the engine must already have a reason to end: a stop, a
  // closed bus or a failure.
  runtime::Status join(trading::SellEngineHandle& handle) { return runtime::block_on(handle.task.join()); }
  // What a registry does when it lets an engine go.
  static void drop(trading::SellEngineStopSender& stop_tx) { const trading::SellEngineStopSender gone = std::move(stop_tx); }
};

TEST_F(SellEngineLifecycleTest, CreationRefusesMissingAndClosedTradesAndStartsAPartialOne) {
  insert_trade("Closed", 1.0, {{"status", "'closed'"}});
  insert_trade("Partial", 1.0, {{"status", "'partial'"}});

  const runtime::Result<trading::SellEngineHandle> missing = create("Missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Trade not found");
  EXPECT_EQ(log_.count("[SELL-ENGINE] 🛑 Trade Missing not found - cannot start engine"), 1u);

  const runtime::Result<trading::SellEngineHandle> closed = create("Closed");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "Cannot start engine for closed trade");
  EXPECT_EQ(log_.count("[SELL-ENGINE] 🛑 Refusing to start engine for already closed trade Closed"), 1u);
  // Neither refused creation may leave a receiver behind on the bus.
  EXPECT_EQ(bus_->receiver_count(), 0u);

  trading::SellEngineHandle partial = started("Partial");
  EXPECT_EQ(log_.count("[SELL-ENGINE] Starting sell engine for trade Partial"), 1u);
  EXPECT_EQ(bus_->receiver_count(), 1u);
  ASSERT_NE(partial.state, nullptr);
  drop(partial.stop_tx);
  EXPECT_TRUE(join(partial).ok());
  EXPECT_EQ(bus_->receiver_count(), 0u);
}

TEST_F(SellEngineLifecycleTest, FromPartsSharesTheStateCellAndHandsOutTheStopSender) {
  // Builds an engine without running it, so the state cell and the stop sender can be examined
  // with no task to join.
  auto parts = trading::IndividualSellEngine::from_parts("T", pool_, bus_, manager_, 1234);
  EXPECT_EQ(parts.engine.trade_id(), "T");
  EXPECT_EQ(parts.engine.opened_at_ms(), 1234);
  ASSERT_NE(parts.state, nullptr);
  EXPECT_FALSE(parts.stop_tx.is_closed());
  EXPECT_EQ(bus_->receiver_count(), 0u);  // the receiver is taken when the loop starts
}

TEST_F(SellEngineLifecycleTest, TheStopSignalSentOrDroppedEndsTheEngineSilently) {
  // Each pass uses its own trade id, because both trades go into the same database.
  for (const bool send : {true, false}) {
    const std::string id = send ? "Sent" : "Dropped";
    insert_trade(id, 1.0);
    trading::SellEngineHandle handle = started(id);
    if (send) {
      ASSERT_TRUE(handle.stop_tx.send(trading::SellEngineStop{}).ok());
    } else {
      drop(handle.stop_tx);
    }
    EXPECT_TRUE(join(handle).ok());
  }
  EXPECT_EQ(log_.count("Sell engine failed"), 0u);
  EXPECT_EQ(bus_->receiver_count(), 0u);
}

TEST_F(SellEngineLifecycleTest, AClosedPriceBusEndsTheEngine) {
  // Lowered before the engine starts, so that debug lines also reach the log counted below.
  logging::set_level(logging::Level::Debug);
  insert_trade("T", 1.0);
  trading::SellEngineHandle handle = started("T");
  // The stop sender is still held, so only the bus can end the engine. This needs a running engine
  // not to keep the bus alive itself; otherwise the join would never return.
  bus_.reset();
  EXPECT_TRUE(join(handle).ok());
  EXPECT_EQ(log_.count("[SELL-ENGINE] Price update channel closed for trade T"), 1u);
  EXPECT_EQ(log_.count("Sell engine failed"), 0u);
}

TEST_F(SellEngineLifecycleTest, ATradeGoneAtTheStartEndsTheLoopWithItsWarning) {
  // Calls the loop directly, without the creation step that would refuse an unknown trade. The
  // loop has to notice by itself, and it ends with an ok status and a warning.
  const runtime::Status ran = runtime::block_on(engine("Gone").run(events_));
  EXPECT_TRUE(ran.ok());
  EXPECT_EQ(log_.count("[SELL-ENGINE] Trade Gone not found in cache or database. Stopping engine."), 1u);
}

TEST_F(SellEngineLifecycleTest, AFailedReadAtTheStartEndsTheTaskWithItsLine) {
  // A read worker that finds the trade once, then fails.
  database::testing::HeldOperations writes;
  // The two reads are different operations, so the worker needs no counter: the creation's lookup
  // by id gets an open trade, and the loop's read of the full trade gets the error.
  database::testing::OperationWorker reads([](database::DbOperation& operation) {
    if (auto* by_id = std::get_if<database::op::GetTradeById>(&operation)) {
      records::TradeRecord trade;
      trade.id = "T";
      trade.status = "open";
      (void)by_id->reply.send(std::optional(trade));
    } else if (auto* full = std::get_if<database::op::GetTrade>(&operation)) {
      (void)full->reply.send(runtime::Error{"disk I/O error"});
    }
  });
  auto pool = std::make_shared<const database::DatabasePool>(writes.sender(), reads.sender());
  runtime::Result<trading::SellEngineHandle> handle =
      runtime::block_on(trading::IndividualSellEngine::create(events_, "T", pool, bus_, manager_));
  ASSERT_TRUE(handle.ok()) << handle.error();
  // The task itself still ends ok; the failure shows only in the log line.
  EXPECT_TRUE(runtime::block_on(handle->task.join()).ok());
  EXPECT_EQ(log_.count("Sell engine failed for T: disk I/O error"), 1u);
  pool.reset();
}

TEST_F(SellEngineLifecycleTest, OtherMintsCountNothingAndTheHeartbeatLineCountsTicksAndTimer) {
  insert_trade("T", 1.0, {{"auto", "0"}});
  cache_price(1.0);
  trading::SellEngineHandle handle = started("T");  // its first timer tick: 1
  // Would raise the count to four at once if updates of other mints reached the engine.
  for (int i = 0; i < 3; ++i) publish("OtherMint");
  publish(trading::testing::kMint);  // 2; a price tick and a strategy check
  ASSERT_TRUE(wait_for_lines("[TRAILING-STOP-CHECK]", 2));
  // Two updates have been counted by now, the timer's first tick and one price, and the line is
  // not yet due.
  EXPECT_EQ(log_.count("HEARTBEAT"), 0u);

  clock_.advance(10s);  // one tick of the timer, the missed ones skipped: 3
  // Once the timer sleeps again, its tick has been taken. Publishing sooner could put the price
  // ahead of the tick and change the number in the heartbeat line.
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  publish(trading::testing::kMint);  // 4
  ASSERT_TRUE(wait_for_lines("HEARTBEAT"));
  EXPECT_EQ(log_.count("[SELL-ENGINE] HEARTBEAT - Trade T processed 4 updates"), 1u);
  drop(handle.stop_tx);
  EXPECT_TRUE(join(handle).ok());
}

TEST_F(SellEngineLifecycleTest, TheStrategyCheckRunsOncePerCandlePeriodAfterTheOpeningOne) {
  config::GlobalTradingConfig config;
  config.timeframe_mode = config::TimeframeMode::Timeframe;
  // Periods of one hour, which the times below step through. The configuration is stored before
  // the engine starts.
  config.timeframe_seconds = 3600;
  store_config(config);
  // Opened at 10:00:30; its period ends at 11:00.
  insert_trade("T", 1.0, {{"open_date", std::to_string(kDay + 10 * kHourMs + 30'000)}});
  cache_price(1.0);
  trading::SellEngineHandle handle = started("T");

  set_synced_now(kDay + 10 * kHourMs + 30 * 60'000);  // 10:30
  publish(trading::testing::kMint);
  ASSERT_TRUE(wait_for_lines("[TRAILING-STOP-CHECK]", 1));
  // Only the price tick logs here, which brings the total to two: the period that begins at 11:00
  // does not yet get a strategy check.
  set_synced_now(kDay + 11 * kHourMs + 30 * 60'000);  // 11:30, the period that starts at the opening one's end
  publish(trading::testing::kMint);
  ASSERT_TRUE(wait_for_lines("[TRAILING-STOP-CHECK]", 2));
  set_synced_now(kDay + 12 * kHourMs + 30 * 60'000);  // 12:30
  publish(trading::testing::kMint);
  // Two lines are added this time, one from the price tick and one from the first strategy check,
  // so the total goes from two to four.
  ASSERT_TRUE(wait_for_lines("[TRAILING-STOP-CHECK]", 4));
  ASSERT_TRUE(exit_->wait_for_asks(1));

  clock_.advance(5s);  // past the quiet start, so that every tick logs its line
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  publish(trading::testing::kMint);
  // Still in the 12:00 period, whose check has already run, so the update adds only the price
  // tick's line.
  ASSERT_TRUE(wait_for_lines("[TRAILING-STOP-CHECK]", 5));
  drop(handle.stop_tx);
  EXPECT_TRUE(join(handle).ok());
  EXPECT_EQ(exit_->asked().size(), 1u);
  EXPECT_EQ(log_.count("[TRAILING-STOP-CHECK]"), 5u);
}

TEST_F(SellEngineLifecycleTest, ALaggingEngineSaysHowManyUpdatesItMissedAndGoesOn) {
  insert_trade("T", 1.0);
  cache_price(1.0);
  trading::SellEngineHandle handle = started("T");
  // Holds the next exit request until the value is sent, which keeps the engine from reading its
  // receiver while updates pile up.
  auto release = exit_->hold_next();
  publish(trading::testing::kMint);
  ASSERT_TRUE(exit_->wait_for_asks(1));  // held inside its strategy check
  // Enough to make a receiver of the whole bus lag, but the engine follows its own mint and must
  // not count them.
  for (std::size_t i = 0; i < PriceBus::kCapacity; ++i) publish("OtherMint");  // never its concern
  // The mint's channel holds kMintCapacity updates, so the 52 oldest are pushed out and reported
  // as missed.
  for (std::size_t i = 0; i < PriceBus::kMintCapacity + 52; ++i) publish(trading::testing::kMint);
  ASSERT_TRUE(release.send(true).ok());
  ASSERT_TRUE(wait_for_lines("[SELL-ENGINE] Lagged behind by 52 price updates for trade T"));
  publish(trading::testing::kMint);
  // A second exit request shows that the loop carried on after the lag report.
  EXPECT_TRUE(exit_->wait_for_asks(2));
  drop(handle.stop_tx);
  EXPECT_TRUE(join(handle).ok());
}

TEST_F(SellEngineLifecycleTest, AfterACloseEveryTickFailsUntilTheOwnerStopsTheEngine) {
  insert_trade("T", 1.0);
  cache_price(1.0);
  trading::SellEngineHandle handle = started("T");
  // Through the pool, as every close is: the engine reads the trade as the pool keeps it.
  ASSERT_TRUE(runtime::block_on(pool_->write_manual_close("T", 1.0, 2000)).ok());
  publish(trading::testing::kMint);
  publish(trading::testing::kMint);
  // Each of the two updates runs both checks, and each check fails. Waiting for the second
  // strategy line is enough to read the risk count at once, because the risk check comes first
  // within a tick.
  ASSERT_TRUE(wait_for_lines("[SELL-ENGINE] Strategy check failed for T: Trade already closed", 2));
  EXPECT_EQ(log_.count("[SELL-ENGINE] Risk management check failed for T: Trade already closed"), 2u);
  // The failing checks do not end the loop, so the join needs this stop.
  drop(handle.stop_tx);
  EXPECT_TRUE(join(handle).ok());
  EXPECT_TRUE(exit_->asked().empty());
}

}  // namespace
}  // namespace quorvel::strategy::testing
