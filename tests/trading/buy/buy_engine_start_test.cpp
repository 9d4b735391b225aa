/*
 * Checks the life of the engine's worker: what a new engine holds, what a start sets up, how the
 * worker ends and what remains after a start that fails. Starts run through block_on when they can
 * finish alone, and as spawned tasks when the test must hold a lock and move the clock meanwhile.
 * The bus's receiver count shows whether a worker has subscribed. A last test, independent of the
 * engine, covers the text that acknowledges a token subscription.
 */
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "events/token_subscription.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "strategy/config_cache.hpp"
#include "trading/buy/global_buy_engine.hpp"
#include "trading/buy_engine_fixture.hpp"

namespace quorvel::trading::testing {
namespace {

using namespace std::chrono_literals;

class BuyEngineStartTest : public BuyEngineTest {
 protected:
  GlobalBuyEngine make_engine() const { return GlobalBuyEngine(pool_, engine_config_, bus_, manager_); }
  static runtime::Status start(GlobalBuyEngine& engine) { return runtime::block_on(engine.start(shell::AppHandle(nullptr))); }
  // Takes the flag's lock, so it must not be called while the test itself holds that guard.
  static bool running(const GlobalBuyEngine& engine) { return *runtime::block_on(engine.is_running->lock()); }
  // Whether the worker ended, given a generous bound.
  static bool worker_ends(runtime::JoinHandle<void>& worker) {
    // The promise is shared because the waiting task may outlive this call after a timeout. The
    // handle goes in by reference and must stay alive until the waiter is done with it.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> seen = ended->get_future();
    runtime::spawn([](runtime::JoinHandle<void>& w, std::shared_ptr<std::promise<void>> e) -> runtime::Task<void> {
      (void)co_await w.join();
      e->set_value();
    }(worker, ended));
    // This bound is real time and does not depend on the test clock.
    return seen.wait_for(10s) == std::future_status::ready;
  }
};

TEST_F(BuyEngineStartTest, ANewEngineSharesTheGivenHandlesAndStartsNothing) {
  const GlobalBuyEngine engine = make_engine();
  EXPECT_FALSE(engine.shutdown_tx);
  EXPECT_FALSE(engine.app_handle);
  EXPECT_FALSE(engine.worker_handle);
  EXPECT_FALSE(running(engine));
  EXPECT_EQ(engine.db_pool, pool_);
  EXPECT_EQ(engine.trading_config, engine_config_);
  EXPECT_EQ(engine.price_bus, bus_);
  EXPECT_EQ(engine.strategy_manager, manager_);
  // The parameters are not among the handles passed in; the engine makes its own, with these
  // defaults.
  const config::StrategyParameters parameters = *runtime::block_on(engine.strategy_params->lock());
  EXPECT_EQ(parameters.entry_threshold, 60.0);
  EXPECT_EQ(parameters.custom_params, nlohmann::json::object());
  EXPECT_EQ(bus_->receiver_count(), 0u);
}

TEST_F(BuyEngineStartTest, AStartLoadsTheConfigurationAndRunsAWorkerUntilItsStopSignal) {
  GlobalBuyEngine engine = make_engine();
  ASSERT_TRUE(start(engine).ok());
  EXPECT_TRUE(running(engine));
  EXPECT_TRUE(engine.app_handle);
  const runtime::Result<config::TradingConfiguration> stored = runtime::block_on(strategy::ConfigCache::get());
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*runtime::block_on(engine.trading_config->lock()), *stored);
  // The worker's subscription is already in place when start returns, so an update published right
  // after it has a receiver.
  EXPECT_EQ(bus_->receiver_count(), 1u);
  ASSERT_TRUE(engine.worker_handle && engine.shutdown_tx);

  publish(kBuyMint);  // an update is no reason to stop
  EXPECT_FALSE(engine.worker_handle->is_finished());
  ASSERT_TRUE(engine.shutdown_tx->send(std::monostate{}).ok());
  EXPECT_TRUE(worker_ends(*engine.worker_handle));
}

TEST_F(BuyEngineStartTest, ASecondStartEndsTheFirstWorkerByDroppingItsStopSender) {
  GlobalBuyEngine engine = make_engine();
  ASSERT_TRUE(start(engine).ok());
  // Moved out first, because the second start puts its own handle into worker_handle.
  runtime::JoinHandle<void> first = std::move(*engine.worker_handle);
  ASSERT_TRUE(start(engine).ok());
  EXPECT_TRUE(worker_ends(first));
  // The flag was already set by the first start, yet the second one succeeds and leaves a live
  // worker.
  EXPECT_FALSE(engine.worker_handle->is_finished());
  engine.shutdown_tx.reset();
  EXPECT_TRUE(worker_ends(*engine.worker_handle));
}

TEST_F(BuyEngineStartTest, AHeldRunningFlagFailsTheStartAfter200Ms) {
  GlobalBuyEngine held_engine = make_engine();
  runtime::MutexGuard<bool> flag = runtime::block_on(held_engine.is_running->lock());
  // Spawned rather than blocked on, since this thread must keep the flag locked and advance the
  // clock.
  runtime::JoinHandle<runtime::Status> blocked = runtime::spawn([](GlobalBuyEngine* e) -> runtime::Task<runtime::Status> {
    co_return co_await e->start(shell::AppHandle(nullptr));
  }(&held_engine));
  // The extra sleeper is the start's own timeout. Advancing before it sleeps would not count
  // towards its 200 ms: 199 leave it waiting and 1 more ends it.
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  clock_.advance(199ms);
  EXPECT_FALSE(blocked.is_finished());
  clock_.advance(1ms);
  const runtime::Result<runtime::Status> refused = runtime::block_on(blocked.join());
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->error(), "Failed to start Global Buy Engine - lock timeout");
  EXPECT_EQ(log_.count("Global Buy Engine start lock timeout"), 1u);
  // Read through the guard, as running() would wait for the lock held here.
  EXPECT_FALSE(*flag);
  EXPECT_FALSE(held_engine.app_handle);
  EXPECT_FALSE(held_engine.worker_handle);
  EXPECT_FALSE(held_engine.shutdown_tx);
}

TEST_F(BuyEngineStartTest, AFailedReloadFailsTheStartWithTheFlagLeftSet) {
  set_pool_config_reads(std::make_shared<FailingConfigReads>());
  GlobalBuyEngine engine = make_engine();
  const runtime::Status started = start(engine);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "config table unreadable");
  // The flag is set before the configuration is read and is not taken back on failure, while the
  // worker and its subscription come later and never appear.
  EXPECT_TRUE(running(engine));
  EXPECT_EQ(*runtime::block_on(engine.trading_config->lock()), config::TradingConfiguration{});
  EXPECT_FALSE(engine.worker_handle);
  EXPECT_EQ(bus_->receiver_count(), 0u);
}

TEST_F(BuyEngineStartTest, AReloadThatMissesTheConfigurationLockKeepsTheOldCopy) {
  GlobalBuyEngine engine = make_engine();
  runtime::MutexGuard<config::TradingConfiguration> held = runtime::block_on(engine_config_->lock());
  // A marker value: had the reload written its copy in spite of the missed lock, this name would
  // be gone.
  held->active_strategy = "kept";
  runtime::JoinHandle<runtime::Status> reload = runtime::spawn(
      [](GlobalBuyEngine* e) -> runtime::Task<runtime::Status> { co_return co_await e->reload_config(); }(&engine));
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  clock_.advance(1s);
  const runtime::Result<runtime::Status> missed = runtime::block_on(reload.join());
  ASSERT_TRUE(missed.ok());
  EXPECT_EQ(missed->error(), "Configuration reload failed - lock timeout");
  EXPECT_EQ(log_.count("[CONFIG] Global Buy Engine configuration reload lock timeout"), 1u);
  EXPECT_EQ(held->active_strategy, "kept");
}

TEST_F(BuyEngineStartTest, AnUnreadableMintListIsWarnedAndTheWorkerStillStarts) {
  sql("DROP TABLE tokens_metadata;");
  GlobalBuyEngine engine = make_engine();
  ASSERT_TRUE(start(engine).ok());
  // Only the prefix is matched, since the database's own error text follows it.
  EXPECT_EQ(log_.count("Failed to get metadata tokens: "), 1u);
  ASSERT_TRUE(engine.worker_handle);
  EXPECT_FALSE(engine.worker_handle->is_finished());
}

// Needs its own runtime because it uses no fixture. In the last case nine code points are cut to
// eight; those eight take two bytes each in UTF-8, so a cut after eight bytes would show only four
// letters.
TEST(TokenSubscription, TheAcknowledgementShowsTheFirstEightCodePoints) {
  runtime::ScopedRuntime runtime;
  const struct {
    std::string mint, expected;
  } cases[] = {
      {"So11111111111111111111111111111111111111112", "V2: Subscribed to token So111111"},
      {"Short", "V2: Subscribed to token Short"},
      {"", "V2: Subscribed to token "},
      {"ÄÖÜäöüßéx", "V2: Subscribed to token ÄÖÜäöüßé"},
  };
  for (const auto& c : cases) EXPECT_EQ(runtime::block_on(events::subscribe_token_v2(c.mint)), c.expected);
}

}  // namespace
}  // namespace quorvel::trading::testing
