/*
 * Checks how the trading system is started, published process-wide and stopped, including the
 * failures on that path. The start-up task waits two seconds, loads the stored configuration,
 * publishes a system in TRADING_SYSTEM and then starts it, so a system can be published and still
 * have no buy engine. The tests tell these stages apart by published(), by buy_engine() and by the
 * log. The manual clock places each step to the millisecond, and a stop request is tried both
 * before the system is published and between publishing and starting.
 */
#include "app/trading_system_start.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "config/config_reads.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "strategy/config_cache.hpp"
#include "support/db_files.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "support/served_app.hpp"
#include "trading/sell/sell_engine_registry.hpp"
#include "trading/trading_system.hpp"

// TRADING_SYSTEM and CONFIG_CACHE are set once per process: each test runs
// in a process of its own (tests/CMakeLists.txt names the suite).
namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kStarted = "✅ [TRADING-SYSTEM] Trading system started";

class TradingSystemStartTest : public ::testing::Test {
 protected:
  // The fixture's pool_ and the process-wide pool are copies of one created pool. Waiting for the
  // health monitor to sleep gives the tests a fixed base for their sleeper counts; without it, a
  // later count of two might be reached at another moment.
  void SetUp() override {
    auto created = database::DatabasePool::create((fs::path(std::getenv("QUORVEL_DATA_DIR")) / "start.db").string());
    ASSERT_TRUE(created.ok()) << created.error();
    pool_ = std::make_shared<database::DatabasePool>(*created);
    database::set_database_pool(*created);
    ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers));
  }
  // Runs before the fixture's members are destroyed, so the global pool is withdrawn while the
  // runtime and the clock still exist.
  void TearDown() override { database::clear_database_pool(); }

  // The start-up task run through its two seconds until it logs `until`;
  // what it printed.
  std::string run_init_task(const std::string& until = kStarted) {
    // A test may have published a system of its own already, so the check before the two seconds
    // are up is that nothing changed, not that nothing is there.
    const trading::SharedTradingSystem before = published();
    ::testing::internal::CaptureStdout();
    runtime::spawn(init_trading_system(served_.app->handle(), pool_));
    // Two sleepers are expected, the health monitor and the new task. Only then is the two-second
    // deadline set, so that 1999 ms leaves exactly 1 ms.
    EXPECT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
    clock_.advance(1999ms);
    EXPECT_EQ(clock_.next_deadline_in(), 1ms) << "the task still waits for its two seconds";
    EXPECT_EQ(published(), before) << "nothing before two seconds";
    clock_.advance(1ms);
    EXPECT_TRUE(quorvel::testing::eventually([&] { return log_.contains(until); })) << until;
    return ::testing::internal::GetCapturedStdout();
  }
  // Gives null until a system has been set, which lets the tests use the result directly as a
  // condition.
  trading::SharedTradingSystem published() const {
    const trading::SharedTradingSystem* system = trading::TRADING_SYSTEM.get();
    return system ? *system : nullptr;
  }
  // Takes the two locks one after the other: the system's guard ends with the first statement, and
  // the configuration is then copied out under its own lock.
  config::TradingConfiguration published_config() const {
    const auto config = runtime::block_on(published()->lock())->config();
    return *runtime::block_on(config->lock());
  }

  static constexpr std::size_t kPoolSleepers = 1;  // the pool's health monitor

  // Members are destroyed in reverse order, so pool_, the served application and the log capture
  // go before the runtime, and the clock goes last.
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  quorvel::testing::LogCapture log_;
  quorvel::testing::ServedApp served_{shell::Builder()};
  std::shared_ptr<database::DatabasePool> pool_;
};

TEST_F(TradingSystemStartTest, TwoSecondsLaterTheStoredConfigurationRunsAPublishedSystem) {
  // Stored before the task runs, so finding momentum in the published configuration shows that it
  // was read from the database; the built-in choice is bollinger.
  ASSERT_TRUE(runtime::block_on(pool_->set_active_strategy("momentum")).ok());
  const std::string printed = run_init_task();
  EXPECT_THAT(printed, HasSubstr("✅ [APP-INIT] Loaded trading config from database with active strategy: momentum"));
  ASSERT_TRUE(published());
  EXPECT_EQ(published_config().active_strategy, "momentum");
  EXPECT_TRUE(runtime::block_on(published()->lock())->buy_engine());
  EXPECT_TRUE(trading::get_sell_engine_registry());
  EXPECT_TRUE(strategy::CONFIG_CACHE.cache());
  for (const char* line : {"INFO  quorvel_v2_lib::strategy::config_cache] 🚀 [CONFIG-CACHE] Initializing configuration cache",
                           "✅ [CONFIG-CACHE] Cache initialized successfully",
                           "✅ [CONFIG-CACHE] Global cache initialized with 5s TTL (faster config propagation)"}) {
    EXPECT_TRUE(log_.contains(line)) << line;
  }
}

TEST_F(TradingSystemStartTest, AnUnreadableConfigurationStartsTheSystemOnTheBuiltInOneAndSaysSo) {
  auto db = database::testing::raw_connection((fs::path(std::getenv("QUORVEL_DATA_DIR")) / "start.db").string());
  // The strategy name is stored as a blob instead of text. This one row makes the load fail,
  // although the database itself opens and answers.
  db.exec("INSERT INTO strategy_configs (strategy_name, entry_threshold, custom_params) VALUES (X'62726F6B656E', 60, '{}')");
  // The listener may run on a runtime thread while the test reads the list, so both sides take
  // this mutex.
  std::mutex mutex;
  std::vector<nlohmann::json> told;
  served_.app->handle().listen("trading-config-error", [&](const std::string& payload) {
    std::lock_guard lock(mutex);
    told.push_back(nlohmann::json::parse(payload));
  });
  const std::string printed = run_init_task();
  EXPECT_THAT(printed, HasSubstr("⚠️ [APP-INIT] Failed to load config from DB ("));
  EXPECT_THAT(printed, HasSubstr("), using default"));
  EXPECT_TRUE(log_.contains(kStarted));
  // A desktop user sees neither standard output nor a silent fallback.
  EXPECT_TRUE(log_.contains("ERROR quorvel_v2_lib::app] ❌ [APP-INIT] Stored trading configuration unreadable, "
                            "trading on the built-in one: "));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(told.size(), 1u);
    // The event must carry the same error text that standard output shows in parentheses, so the
    // page and the console report one cause.
    EXPECT_THAT(printed, HasSubstr("(" + told[0].at("error").get<std::string>() + ")"));
  }
  // The strategies come from the built-in configuration.
  const auto manager = runtime::block_on(published()->lock())->strategy_manager();
  EXPECT_EQ(runtime::block_on(manager->active_strategy()), "bollinger");
  EXPECT_EQ(runtime::block_on(manager->strategy_names()).size(), 6u);
}

TEST_F(TradingSystemStartTest, APublishedCacheStaysAndTheStartGoesOnWithoutIt) {
  // The test's own cache takes the only place first. The start's attempt to publish another is
  // then refused, and comparing pointers at the end proves that the first one was not replaced.
  const auto first = strategy::ConfigCache::create(60);
  ASSERT_TRUE(strategy::CONFIG_CACHE.publish(first));
  run_init_task();
  EXPECT_TRUE(log_.contains(
      "WARN  quorvel_v2_lib::strategy::trading_system]  [TRADING-SYSTEM] Failed to initialize config cache: "
      "Config cache already initialized - continuing with direct DB access"));
  EXPECT_TRUE(log_.contains(kStarted));
  EXPECT_EQ(strategy::CONFIG_CACHE.cache(), first);
}

TEST_F(TradingSystemStartTest, AFailedStartIsLoggedAndLeavesTheSystemPublishedUnstarted) {
  config::set_pool_config_reads(nullptr);  // the engines cannot read their configuration
  // Publishing comes before starting, so the failure leaves a system that can be found but has no
  // buy engine.
  run_init_task("ERROR quorvel_v2_lib::app] Failed to start trading system: Database pool not available");
  ASSERT_TRUE(published());
  EXPECT_FALSE(runtime::block_on(published()->lock())->buy_engine());
}

TEST_F(TradingSystemStartTest, WithoutASystemOrItsLockTheStartFailsAndASecondRunLeavesTheFirstAlone) {
  // Two layers of outcome: the outer Result tells whether the task could be joined, the inner
  // Status what the start itself returned. The arrow goes through the outer one.
  const runtime::Result<runtime::Status> none = runtime::block_on(runtime::spawn(start_trading_system(served_.app->handle())).join());
  EXPECT_EQ(none->error(), "Trading system not initialized");

  auto config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>();
  const auto first = std::make_shared<runtime::AsyncMutex<trading::TradingSystem>>(pool_, config);
  ASSERT_TRUE(trading::TRADING_SYSTEM.set(first));
  {
    runtime::MutexGuard<trading::TradingSystem> held = runtime::block_on(first->lock());
    auto start = runtime::spawn(start_trading_system(served_.app->handle()));
    // The second sleeper is the start waiting for the lock with a time limit. It is still waiting
    // after 199 ms and gives up at 200 ms.
    ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
    clock_.advance(199ms);
    EXPECT_FALSE(start.is_finished());
    clock_.advance(1ms);
    EXPECT_EQ(runtime::block_on(start.join())->error(), "Trading system start failed - lock timeout");
  }

  // The task builds a second system, but the place is taken, so it ends with an error before any
  // start; the first system therefore still has no buy engine.
  run_init_task("ERROR quorvel_v2_lib::app] Failed to initialize trading system: Trading system already initialized");
  EXPECT_EQ(published(), first);
  EXPECT_FALSE(runtime::block_on(first->lock())->buy_engine());
}

// The close request comes before the start-up task has run.
TEST_F(TradingSystemStartTest, AStopDuringTheTwoSecondWaitKeepsTheSystemUnpublished) {
  runtime::spawn(init_trading_system(served_.app->handle(), pool_));
  ASSERT_TRUE(clock_.wait_for_sleepers(kPoolSleepers + 1));
  // Nothing is published yet, so the stop has no system to act on; the request must be remembered
  // until the task wakes.
  runtime::block_on(stop_trading_system());
  clock_.advance(2s);
  EXPECT_TRUE(quorvel::testing::eventually([&] { return log_.contains("Trading system not started: the application is closing"); }));
  EXPECT_FALSE(published());
}

TEST_F(TradingSystemStartTest, AStopBeforeThePublishedSystemStartsIsFinal) {
  auto config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(
      config::default_strategy_configs());
  const auto system = std::make_shared<runtime::AsyncMutex<trading::TradingSystem>>(pool_, config);
  ASSERT_TRUE(trading::TRADING_SYSTEM.set(system));
  runtime::block_on(stop_trading_system());
  const runtime::Result<runtime::Status> started = runtime::block_on(runtime::spawn(start_trading_system(served_.app->handle())).join());
  // A start that follows a stop is refused with an error of its own, even though the system is
  // published and its lock is free.
  EXPECT_EQ(started->error(), "Trading system stopped");
  EXPECT_FALSE(runtime::block_on(system->lock())->buy_engine());
}

}  // namespace
}  // namespace quorvel::app
