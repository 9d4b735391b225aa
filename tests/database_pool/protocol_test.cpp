/*
 * Checks what callers see when an operation reaches the wrong worker, when a worker is gone or
 * drops it, and when the caller stops waiting, as well as custom query results and the workers'
 * log lines. Tests on a real pool compare the answer with the file's contents, read over a second
 * connection. The failure tests use StubPool or channels built by hand, and the health monitor
 * runs on a manual clock so that its interval passes at once.
 */
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "database/database.hpp"
#include "database/pool/workers.hpp"
#include "pool_fixture.hpp"
#include "runtime/clock.hpp"
#include "runtime/spawn.hpp"
#include "support/log_capture.hpp"

namespace quorvel::database::testing {
namespace {

using quorvel::testing::LogCapture;

class ProtocolTest : public PoolTest {};

TEST_F(ProtocolTest, WriteOperationSentToTheReadWorkerIsDroppedUnrun) {
  insert_trade("T1");
  LogCapture logs;
  // ask() is told which channel to use, so a delete can be put on the read worker's queue. The
  // caller gets an error rather than waiting for ever, and the row count below shows that nothing
  // was deleted.
  const runtime::Result<std::uint64_t> deleted =
      run(pool_->ask<op::DeleteTrade>(pool_->read_tx(), kPlainTexts, std::string("T1")));
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "Database operation cancelled");
  EXPECT_EQ(value("SELECT COUNT(*) FROM trades WHERE id = 'T1'"), "1");
  // Unlike the write worker in the next test, the read worker logs no discriminant for a misplaced
  // operation.
  EXPECT_FALSE(logs.contains("Discriminant"));
}

TEST_F(ProtocolTest, ReadOperationSentToTheWriteWorkerIsLoggedDroppedAndTheNextWriteRuns) {
  LogCapture logs;
  const auto config = run(pool_->ask<op::GetGlobalTradingConfig>(pool_->write_tx(), kPlainTexts));
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), "Database operation cancelled");
  EXPECT_TRUE(logs.contains("⚠️ Received read operation in write worker: Discriminant(17)"));
  EXPECT_TRUE(logs.contains("🔄 Read operations should not reach write worker - this operation will be ignored"));

  ASSERT_TRUE(run(pool_->set_active_strategy("macd")).ok());
  EXPECT_EQ(value("SELECT strategy_name FROM active_strategy"), "'macd'");
}

TEST_F(ProtocolTest, CustomQueryRowsBecomeObjectsByColumnName) {
  // Each row becomes one object. A column without an alias is keyed by its expression, so SELECT 1
  // gives the key "1"; of two columns named a, the later value 2 replaces 1. 9e999 overflows a
  // double to infinity, which comes back as null, as do a blob and an SQL NULL.
  struct Case {
    const char* label;
    ConstantSql sql;
    nlohmann::json rows;
  };
  const Case cases[] = {
      {"one integer", "SELECT 1", nlohmann::json::array({{{"1", 1}}})},
      {"same name twice keeps the later", "SELECT 1 AS a, 2 AS a", nlohmann::json::array({{{"a", 2}}})},
      {"infinity, blob and null integer", "SELECT 9e999 AS r, x'00ff' AS b, CAST(NULL AS INTEGER) AS n",
       nlohmann::json::array({{{"r", nullptr}, {"b", nullptr}, {"n", nullptr}}})},
  };
  for (const auto& c : cases) {
    const runtime::Result<std::vector<nlohmann::json>> rows = run(pool_->execute_custom_query(c.sql, {}));
    ASSERT_TRUE(rows.ok()) << c.label << ": " << rows.error();
    EXPECT_EQ(nlohmann::json(rows.value()), c.rows) << c.label;
  }
}

TEST_F(ProtocolTest, CustomQueryOnTheReadWorkerRefusesToWrite) {
  insert_trade("T1");
  const auto rows = run(pool_->execute_custom_query("DELETE FROM trades", {}));
  ASSERT_FALSE(rows.ok());
  EXPECT_TRUE(rows.error().starts_with("Execute custom query failed: ")) << rows.error();
  EXPECT_EQ(value("SELECT COUNT(*) FROM trades"), "1");
}

TEST_F(ProtocolTest, WriteWorkerAnnouncesItselfAndEveryHundredthOperation) {
  LogCapture logs;
  logging::set_level(logging::Level::Debug);
  // The fixture's pool started before the log capture, so its start line could be missed. A second
  // pool on the same file starts under the capture and with an operation count of its own.
  runtime::Result<DatabasePool> second = DatabasePool::create(path_);
  ASSERT_TRUE(second.ok());
  // Polled, because the worker logs this on its own thread and create() may return first.
  EXPECT_TRUE(eventually([&] { return logs.contains("🚀 Database write worker started"); }));
  const char* hundredth = "📊 Database write worker processed 100 operations";
  // Each save counts as one operation: 99 leave the counter one short, the 100th logs the line and
  // the 101st does not repeat it. The counts are read without polling, so the line has to be
  // logged by the time the 100th answer arrives.
  for (int i = 1; i <= 99; ++i) ASSERT_TRUE(run(second->set_active_strategy("rsi")).ok());
  EXPECT_EQ(logs.count("📊 Database write worker processed"), 0u);
  ASSERT_TRUE(run(second->set_active_strategy("rsi")).ok());
  EXPECT_EQ(logs.count(hundredth), 1u);
  ASSERT_TRUE(run(second->set_active_strategy("rsi")).ok());
  EXPECT_EQ(logs.count("📊 Database write worker processed"), 1u);
}

TEST_F(ProtocolTest, CallerThatStopsWaitingDoesNotUndoTheWrite) {
  WorkerGate gate;
  // Holding the worker keeps the operation below in the queue until its receiver is gone;
  // otherwise the write might run while the caller could still be answered.
  gate.hold(pool_->write_tx());
  {
    // rx is destroyed at the end of this block, so the reply has nowhere to go when the worker
    // gets to the write.
    auto [tx, rx] = runtime::OneShot<runtime::Status>::make();
    ASSERT_TRUE(pool_->write_tx().send(DbOperation{op::SetActiveStrategy{"momentum", Reply<void>(std::move(tx))}}).ok());
  }
  gate.release();
  // With no answer to wait for, the file itself is polled for the committed value.
  EXPECT_TRUE(eventually([&] { return value("SELECT strategy_name FROM active_strategy") == "'momentum'"; }));
}

TEST(PoolFailureTexts, MetricsUpdateDroppedByItsWorkerCountsAsDone) {
  runtime::ScopedRuntime scoped;
  StubPool dropping;
  dropping.drop_writes();
  // The update was sent but never answered, and that still counts as success. Below, the send
  // itself fails because the receiver is gone, and that is reported.
  EXPECT_TRUE(runtime::block_on(dropping.pool().update_buy_sell_metrics()).ok());
  StubPool closed;
  closed.write_rx.reset();
  EXPECT_EQ(runtime::block_on(closed.pool().update_buy_sell_metrics()).error(), "Database pool disconnected");
}

// A pool whose write worker has ended while its read worker still serves.
TEST(PoolWithoutWriter, WritesAreDisconnectedWhileReadsWork) {
  runtime::ScopedRuntime scoped;
  const std::string path = fresh_db_path();
  auto [write_tx, write_rx] = DatabasePool::Channel::make();
  auto [read_tx, read_rx] = DatabasePool::Channel::make();
  runtime::Result<Database> reader = Database::open(path);
  ASSERT_TRUE(reader.ok());
  // The read worker is started by hand with its own connection, because create() would start a
  // write worker too.
  std::thread worker(database_read_worker, std::move(read_rx), std::move(reader).value());
  {
    { auto ended = std::move(write_rx); }
    // The pool takes over both senders, and its scope ends before the join: destroying it closes
    // the read channel, which lets the worker thread finish.
    const DatabasePool pool(std::move(write_tx), std::move(read_tx));
    const runtime::Status written = runtime::block_on(pool.set_active_strategy("macd"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Database pool disconnected");
    const auto active = runtime::block_on(pool.get_active_strategy());
    ASSERT_TRUE(active.ok()) << active.error();
    // The name a fresh file starts with, so the refused "macd" was not stored.
    EXPECT_EQ(active->value_or(""), "bollinger");
  }
  worker.join();
}

// What each wrapper gives when its worker is gone or drops the operation.
TEST(PoolFailureTexts, EachWrapperReportsAClosedOrDroppingWorkerInItsOwnWords) {
  runtime::ScopedRuntime scoped;
  struct Case {
    const char* wrapper;
    std::function<runtime::Task<std::string>(const DatabasePool&)> call;
    const char* closed;
    const char* dropped;
  };
  // The wrappers return results of different types; this reduces each to its error text so that
  // one table can hold them all. The task is taken by value and therefore lives in the coroutine's
  // own frame.
  auto error_of = [](auto task) -> runtime::Task<std::string> {
    auto outcome = co_await std::move(task);
    co_return outcome.ok() ? std::string("ok") : outcome.error();
  };
  // get_trade_stats() returns plain figures with no error, so a failure shows only as default
  // values, compared here through their JSON.
  auto stats_of = [](const DatabasePool& p) -> runtime::Task<std::string> {
    const TradeStats stats = co_await p.get_trade_stats();
    co_return stats.to_json() == TradeStats{}.to_json() ? "zeros" : "figures";
  };
  // The texts differ by wrapper and by failure. For get_config, a closed channel gives "Database
  // pool not available" and a dropped operation "Get config operation timeout", while
  // get_trades_by_mint uses one text for both.
  const Case cases[] = {
      {"get_token_metadata", [&](const DatabasePool& p) { return error_of(p.get_token_metadata("M")); },
       "Database pool disconnected", "Database operation cancelled"},
      {"get_custom_config", [&](const DatabasePool& p) { return error_of(p.get_custom_config("k")); },
       "Database pool not available", "Get config operation timeout"},
      {"get_trades_by_mint", [&](const DatabasePool& p) { return error_of(p.get_trades_by_mint("M")); },
       "Database operation failed", "Database operation failed"},
      {"get_config", [&](const DatabasePool& p) { return error_of(p.get_config("k")); },
       "Database pool not available", "Get config operation timeout"},
      {"get_trade_stats", stats_of, "zeros", "zeros"},
      {"list_trades", [&](const DatabasePool& p) { return error_of(p.list_trades()); },
       "Database pool disconnected", "Database operation cancelled"},
  };
  // Each half gets its own pool, since a receiver that was destroyed or handed to a dropping
  // thread cannot be put back.
  for (const auto& c : cases) {
    {
      StubPool closed;
      closed.read_rx.reset();
      EXPECT_EQ(runtime::block_on(c.call(closed.pool())), c.closed) << c.wrapper << " with the worker gone";
    }
    {
      StubPool dropping;
      dropping.drop_reads();
      EXPECT_EQ(runtime::block_on(c.call(dropping.pool())), c.dropped) << c.wrapper << " with the operation dropped";
    }
  }
}

class HealthMonitorTest : public ::testing::Test {
 protected:
  // Declared before the runtime and so destroyed after it, which keeps the clock alive while tasks
  // may still be sleeping on it.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
};

TEST_F(HealthMonitorTest, ReportsHealthEveryThirtySecondsThenTheClosedChannelOnce) {
  LogCapture logs;
  logging::set_level(logging::Level::Debug);
  const char* healthy = "💚 Database write worker channel is healthy";
  auto [tx, rx] = DatabasePool::Channel::make();
  // Held in an optional so that the receiving end can be destroyed midway, which closes the
  // channel while the monitor keeps its sender.
  std::optional<DatabasePool::Channel::Receiver> worker_end(std::move(rx));
  auto monitor = runtime::spawn(write_channel_health_monitor(tx));
  // The first report comes without any advance of the clock; the second needs the full 30 seconds.
  ASSERT_TRUE(eventually([&] { return logs.count(healthy) == 1; }));
  // The monitor must be asleep before the clock moves. If it began its sleep after the advance,
  // its 30 seconds would count from the later time and the next report would never come.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(std::chrono::seconds(30));
  ASSERT_TRUE(eventually([&] { return logs.count(healthy) == 2; }));

  worker_end.reset();
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(std::chrono::seconds(30));
  // On finding the channel closed the monitor logs its warnings once and ends instead of sleeping
  // again, so the healthy count stays at 2.
  ASSERT_TRUE(eventually([&] { return monitor.is_finished(); }));
  EXPECT_EQ(logs.count(healthy), 2u);
  EXPECT_EQ(logs.count("🚨 CRITICAL: Database write worker channel is CLOSED!"), 1u);
  EXPECT_EQ(logs.count("🚨 This will cause 'Database operation cancelled' errors"), 1u);
  EXPECT_EQ(logs.count("🚨 Application may need to be restarted"), 1u);
  EXPECT_EQ(logs.count("🛑 Database write worker health monitor stopped"), 1u);
}

}  // namespace
}  // namespace quorvel::database::testing
