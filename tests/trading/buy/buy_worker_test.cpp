#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "buy_criteria_fixture.hpp"
#include "cache/token_cache.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/stored_trades.hpp"
#include "trading/buy/buy_worker.hpp"

namespace quorvel::trading::testing {
namespace {

using namespace std::chrono_literals;

// 2026-01-01 12:00:00 on the synchronised clock.
constexpr std::int64_t kNoonMs = kNowMs + 12 * 3'600'000;

config::GlobalTradingConfig in_mode(config::TimeframeMode mode, std::uint64_t seconds) {
  config::GlobalTradingConfig config;
  config.timeframe_mode = mode;
  config.timeframe_seconds = seconds;
  return config;
}

TEST(BuyingPassDue, OncePerWindowInTimeframeModeAndAlwaysInLive) {
  struct Step {
    config::TimeframeMode mode;
    std::uint64_t seconds;
    std::int64_t at_ms;
    bool due;
    std::int64_t window_after;
  };
  const Step steps[] = {
      {config::TimeframeMode::Timeframe, 60, kNoonMs + 5'000, true, kNoonMs},  // the first update after start
      {config::TimeframeMode::Timeframe, 60, kNoonMs + 40'000, false, kNoonMs},
      {config::TimeframeMode::Live, 60, kNoonMs + 50'000, true, kNoonMs},  // live neither reads nor moves it
      {config::TimeframeMode::Timeframe, 60, kNoonMs + 59'999, false, kNoonMs},
      {config::TimeframeMode::Timeframe, 60, kNoonMs + 62'000, true, kNoonMs + 60'000},
      {config::TimeframeMode::Timeframe, 0, kNoonMs + 63'000, true, kNoonMs + 60'000},  // no window: as live
      {config::TimeframeMode::Timeframe, 60, kNoonMs + 119'999, false, kNoonMs + 60'000},
      {config::TimeframeMode::Timeframe, 60, kNoonMs + 120'000, true, kNoonMs + 120'000},
  };
  std::int64_t last_window_start = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at_ms - kNoonMs);
    EXPECT_EQ(buying_pass_due(in_mode(step.mode, step.seconds), step.at_ms, last_window_start), step.due);
    EXPECT_EQ(last_window_start, step.window_after);
  }
}

// The worker on the fixture's bus over one cached candidate that every
// pass buys (the recording buyer keeps no trade, so nothing holds it back).
class BuyWorkerTest : public BuyCriteriaTest {
 protected:
  void SetUp() override {
    BuyCriteriaTest::SetUp();
    if (HasFatalFailure()) return;
    store({strategy::fixtures::stored_trade(kBuyMint, "Buyer", "buy", kNowMs - 60'000)});
    runtime::block_on(cache::insert_cached_token(kBuyMint, candidate()));
  }
  void TearDown() override {
    stop_.reset();
    if (worker_) (void)runtime::block_on(worker_->join());
    BuyCriteriaTest::TearDown();
  }
  void keep_mode(config::TimeframeMode mode, std::uint64_t seconds) {
    config::TradingConfiguration kept = config::default_strategy_configs();
    kept.global_config = three_step_config();
    kept.global_config.timeframe_mode = mode;
    kept.global_config.timeframe_seconds = seconds;
    *runtime::block_on(engine_config_->lock()) = kept;
  }
  void start(strategy::PriceBus::Receiver rx) {
    auto [tx, stop_rx] = BuyEngineStop::make();
    stop_.emplace(std::move(tx));
    worker_.emplace(runtime::spawn(GlobalBuyEngine::run_buy_worker({handles(), std::move(rx), std::move(stop_rx)})));
  }
  void start() { start(bus_->subscribe()); }
  // Whether the worker ended, given a generous bound.
  bool worker_ends() {
    auto ended = std::async(std::launch::async, [this] { return runtime::block_on(worker_->join()).ok(); });
    return ended.wait_for(10s) == std::future_status::ready && ended.get();
  }
  std::size_t passes() const { return buyer_->handed().size(); }

  std::optional<BuyEngineStop::Sender> stop_;
  std::optional<runtime::JoinHandle<void>> worker_;
};

// An update that finds the worker idle gets a pass of its own; those that
// come during a pass get one between them. Enough come during the second
// held pass that a worker taking them a pass each would fall behind the bus.
TEST_F(BuyWorkerTest, LiveModeRunsOnePassForTheUpdatesQueuedDuringAPass) {
  keep_mode(config::TimeframeMode::Live, 60);
  start();
  publish(kBuyMint);
  ASSERT_TRUE(buyer_->wait_for(1));
  runtime::OneShot<bool>::Sender first_held = buyer_->hold_next();
  publish(kBuyMint);
  ASSERT_TRUE(buyer_->wait_for(2));
  for (std::size_t i = 0; i + 1 < strategy::PriceBus::kCapacity; ++i) publish(kBuyMint);
  runtime::OneShot<bool>::Sender second_held = buyer_->hold_next();
  ASSERT_TRUE(first_held.send(true).ok());
  ASSERT_TRUE(buyer_->wait_for(3));
  for (int i = 0; i < 3; ++i) publish(kBuyMint);
  ASSERT_TRUE(second_held.send(true).ok());
  ASSERT_TRUE(buyer_->wait_for(4));
  EXPECT_EQ(engine_lines("WARN", "due to lag"), 0u);
  EXPECT_EQ(passes(), 4u);
}

TEST_F(BuyWorkerTest, TimeframeModePassesOncePerWindowAndALockMissKeepsTheWindow) {
  keep_mode(config::TimeframeMode::Timeframe, 60);
  start();
  wall_.set(kNoonMs + 5'000);
  publish(kBuyMint);
  ASSERT_TRUE(buyer_->wait_for(1));

  wall_.set(kNoonMs + 40'000);
  publish(kBuyMint);
  {
    // A probe waits for the lock, so the update before it has been decided.
    runtime::MutexGuard<config::TradingConfiguration> held = runtime::block_on(engine_config_->lock());
    publish(kBuyMint);
    ASSERT_TRUE(clock_.wait_for_sleepers(kSleepers + 1));
    EXPECT_EQ(passes(), 1u);
    wall_.set(kNoonMs + 62'000);
    clock_.advance(50ms);
    ASSERT_TRUE(wait_for_lines("Config lock timeout in buy worker"));
  }
  EXPECT_EQ(engine_lines("WARN", "Config lock timeout in buy worker"), 1u);
  // The missed update did not take the new window, so this one does.
  publish(kBuyMint);
  ASSERT_TRUE(buyer_->wait_for(2));
  EXPECT_EQ(passes(), 2u);
}

TEST_F(BuyWorkerTest, ALagIsReportedWithoutAPass) {
  keep_mode(config::TimeframeMode::Live, 60);
  runtime::block_on(cache::clear_token_cache());
  strategy::PriceBus::Receiver rx = bus_->subscribe();
  for (std::size_t i = 0; i < strategy::PriceBus::kCapacity + 2; ++i) publish(kBuyMint);
  start(std::move(rx));
  ASSERT_TRUE(wait_for_lines("[BUY-WORKER] Skipped 2 price updates due to lag"));
  EXPECT_EQ(engine_lines("WARN", "[BUY-WORKER] Skipped 2 price updates due to lag"), 1u);
  EXPECT_EQ(passes(), 0u);
}

TEST_F(BuyWorkerTest, TheStopSignalEndsTheWorkerAfterTheRunningPass) {
  keep_mode(config::TimeframeMode::Live, 60);
  runtime::OneShot<bool>::Sender release = buyer_->hold_next();
  start();
  publish(kBuyMint);
  ASSERT_TRUE(buyer_->wait_for(1));
  ASSERT_TRUE(stop_->send(std::monostate{}).ok());
  EXPECT_FALSE(worker_->is_finished());
  ASSERT_TRUE(release.send(true).ok());
  EXPECT_TRUE(worker_ends());
  EXPECT_TRUE(buyer_->finished(1));
  EXPECT_EQ(engine_lines("WARN", ""), 0u);
}

TEST_F(BuyWorkerTest, AClosedBusEndsTheWorker) {
  auto other = std::make_unique<strategy::PriceBus>();
  start(other->subscribe());
  other.reset();
  EXPECT_TRUE(worker_ends());
  EXPECT_EQ(engine_lines("WARN", ""), 0u);
}

}  // namespace
}  // namespace quorvel::trading::testing
