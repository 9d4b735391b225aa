// set_active_strategy with a published trading system, which can be published
// once per process: each test runs in a process of its own.
#include <memory>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "config/trading_configuration.hpp"
#include "shell/app_context.hpp"
#include "shell/core.hpp"
#include "strategy/config_cache.hpp"
#include "trading/trading_system.hpp"
#include "trading_config_fixture.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using namespace testing;

// Publishes a trading system that shares config_ with the test, so a test can look at the
// configuration the system reloads, or hold its lock to block the reload.
class ActiveStrategyReloadTest : public TradingConfigCommandsTest {
 protected:
  void SetUp() override {
    TradingConfigCommandsTest::SetUp();
    system_ = std::make_shared<runtime::AsyncMutex<trading::TradingSystem>>(pool, config_);
    // Publishing succeeds once per process, so a second test in the same process would stop here.
    ASSERT_TRUE(trading::TRADING_SYSTEM.set(system_));
    // Saves momentum's parameters through the command, so that the strategy the tests choose has a
    // stored configuration.
    const config::StrategyParameters momentum = config::default_strategy_configs().strategies.at("momentum");
    ASSERT_EQ(call("update_strategy_config", {{"strategyName", "momentum"}, {"config", momentum.to_value()}}),
              (json{{"ok", nullptr}}));
  }
  // The value comes back as a quoted SQL literal, which is why the expected names carry single
  // quotes.
  std::string active() const { return stored("SELECT strategy_name FROM active_strategy WHERE id = 1"); }

  std::shared_ptr<runtime::AsyncMutex<config::TradingConfiguration>> config_ =
      std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(config::default_strategy_configs());
  trading::SharedTradingSystem system_;
};

TEST_F(ActiveStrategyReloadTest, TheRunningSystemTradesOnTheChosenStrategy) {
  EXPECT_EQ(call("set_active_strategy", {{"strategyName", "momentum"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(active(), "'momentum'");
  EXPECT_EQ(runtime::block_on(config_->lock())->active_strategy, "momentum");
  // The system's lock is held just for this statement; the shared pointer keeps the manager alive
  // while it is asked without that lock.
  const std::shared_ptr<strategy::StrategyManager> manager = runtime::block_on(system_->lock())->strategy_manager();
  EXPECT_EQ(runtime::block_on(manager->active_strategy()), "momentum");
  EXPECT_TRUE(log.contains("✅ Strategy manager reinitialized"));
}

// The buy engine reloads from the engines' cache, whose copy still names the
// strategy chosen before (the fixture's calendar clock stands still, so it
// never ages out by itself).
TEST_F(ActiveStrategyReloadTest, TheBuyEngineDoesNotTakeTheOldStrategyBackFromTheCache) {
  ASSERT_TRUE(runtime::block_on(strategy::init_global_config_cache()).ok());
  // Confirms that the cache really holds the old strategy, as otherwise the test could pass
  // without a stale copy to overcome.
  ASSERT_EQ(runtime::block_on(strategy::ConfigCache::get())->active_strategy, "bollinger");
  shell::CoreParts parts;
  parts.context = shell::generate_context();
  const auto core = std::make_shared<shell::Core>(std::move(parts));
  ASSERT_TRUE(runtime::block_on(runtime::block_on(system_->lock())->start(core->handle())).ok());
  // The engine has to exist before the command runs, since its reload is what could bring the old
  // name back.
  ASSERT_TRUE(runtime::block_on(system_->lock())->buy_engine());

  EXPECT_EQ(call("set_active_strategy", {{"strategyName", "momentum"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(runtime::block_on(config_->lock())->active_strategy, "momentum");
  EXPECT_EQ(runtime::block_on(strategy::ConfigCache::get())->active_strategy, "momentum");
  // Stops the system while core, a local of this test, still exists; system_ belongs to the
  // fixture and outlives it.
  runtime::block_on(system_->lock())->stop();
}

TEST_F(ActiveStrategyReloadTest, AConfigurationHeldElsewhereIsReportedAndTheNameStaysStored) {
  // Holding this guard to the end of the test keeps the reload from getting the lock, so the
  // command runs into its timeout.
  std::optional<runtime::MutexGuard<config::TradingConfiguration>> held = config_->try_lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(call("set_active_strategy", {{"strategyName", "momentum"}}),
            (json{{"err", "Failed to reload trading system configuration: Configuration reload failed - lock timeout"}}));
  EXPECT_TRUE(log.contains("DEADLOCK PREVENTED: reload_configuration lock timeout"));
  // The name is stored before the reload is tried and is not rolled back, so the database says
  // momentum while the configuration in memory still says bollinger.
  EXPECT_EQ(active(), "'momentum'");
  // Read through the guard already held, because locking config_ again here would wait on itself.
  EXPECT_EQ((*held)->active_strategy, "bollinger");
}

}  // namespace
}  // namespace quorvel::commands
