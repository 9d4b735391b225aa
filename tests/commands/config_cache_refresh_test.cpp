// The engines' configuration cache after each save. The cache can be
// published once per process: each test runs in a process of its own. Its
// copy never ages out here (the fixture's calendar clock stands still), so
// only the save's own refresh shows the new values.
#include <string>

#include <gmock/gmock.h>

#include "strategy/config_cache.hpp"
#include "trading_config_fixture.hpp"

namespace quorvel::commands {
namespace {

using fakes::RpcAnswer;
using nlohmann::json;
using namespace testing;

class ConfigCacheRefreshTest : public TradingConfigCommandsTest {
 protected:
  void SetUp() override {
    TradingConfigCommandsTest::SetUp();
    configure_helius();
    helius.answer("getBalance", RpcAnswer::result({{"value", 2'500'000'000}}));
    ASSERT_TRUE(runtime::block_on(strategy::init_global_config_cache()).ok());
  }
  static config::TradingConfiguration cached() {
    runtime::Result<config::TradingConfiguration> copy = runtime::block_on(strategy::ConfigCache::get());
    EXPECT_TRUE(copy.ok()) << copy.error();
    return copy.ok() ? std::move(copy).value() : config::TradingConfiguration{};
  }
};

// After a switch back, a stale copy would let the engines buy with the
// wallet for up to the cache's lifetime.
TEST_F(ConfigCacheRefreshTest, EachSavedModeIsTheModeTheEnginesRead) {
  ASSERT_EQ(cached().global_config.trading_mode, "simulation");
  unlock_key();
  accept_terms();
  for (const char* mode : {"real", "simulation"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(save(config_in(mode)), (json{{"ok", nullptr}}));
    EXPECT_EQ(cached().global_config.trading_mode, mode);
  }
}

TEST_F(ConfigCacheRefreshTest, SavedParametersOfTheActiveStrategyAreWhatTheEnginesRead) {
  const double before = cached().strategies.at("bollinger").entry_threshold;
  const json changed{{"entry_threshold", before + 7.0}, {"custom_params", json::object()}};
  ASSERT_EQ(call("update_strategy_config", {{"strategyName", "bollinger"}, {"config", changed}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(cached().strategies.at("bollinger").entry_threshold, before + 7.0);
}

}  // namespace
}  // namespace quorvel::commands
