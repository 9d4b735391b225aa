// The sell engine a manual open starts. TRADING_SYSTEM is set once per
// process: each test runs in a process of its own (tests/CMakeLists.txt
// names the suite).
#include <chrono>
#include <memory>
#include <optional>

#include <gmock/gmock.h>

#include "trades/open_manual_fixture.hpp"
#include "trading/sell/sell_engine_registry.hpp"
#include "trading/sell/sell_engine_starting.hpp"
#include "trading/trading_system.hpp"
#include "trading/trading_system_registry.hpp"

namespace quorvel::commands {
namespace {

using namespace std::chrono_literals;
using trades::open_test::json;
using trades::open_test::radar_trade;

// The system runs on the base fixture's pool and the registry wraps that same system, so an engine
// started by an open shows up in the object the tests lock.
class OpenManualTradeEngineTest : public trades::open_test::OpenManualTest {
 protected:
  void SetUp() override {
    OpenManualTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, and the pool used below
    // may then be missing.
    if (HasFatalFailure()) return;
    auto config = std::make_shared<runtime::AsyncMutex<config::TradingConfiguration>>(
        config::default_strategy_configs());
    system_ = std::make_shared<runtime::AsyncMutex<trading::TradingSystem>>(pool_, config);
    ASSERT_TRUE(trading::TRADING_SYSTEM.set(system_));
    trading::set_sell_engine_registry(std::make_shared<trading::TradingSystemRegistry>(system_));
  }
  void TearDown() override {
    // The registry is taken away first, and the system is stopped while the base fixture is still
    // up.
    trading::set_sell_engine_registry(nullptr);
    runtime::block_on(system_->lock())->stop();
    OpenManualTest::TearDown();
  }

  trading::SharedTradingSystem system_;
};

TEST_F(OpenManualTradeEngineTest, TheStoredTradeGetsARegisteredSellEngine) {
  const runtime::Result<json> opened = open(radar_trade("eng"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(log_.contains("🔍 [MANUAL-TRADE] Lock acquired, getting price_bus and strategy_manager..."));
  EXPECT_TRUE(log_.contains("🔍 [MANUAL-TRADE] Sell engine spawned successfully, registering..."));
  EXPECT_TRUE(log_.contains("✅ [MANUAL-TRADE] IndividualSellEngine registered for trade sim-eng"));
  // One guard covers both checks, so the map cannot change between the count and the lookup.
  const auto held = runtime::block_on(system_->lock());
  EXPECT_EQ(held->sell_engines().count("sim-eng"), 1u);
  EXPECT_FALSE(held->sell_engines().at("sim-eng").task.is_finished());
}

TEST_F(OpenManualTradeEngineTest, ATradingSystemLockHeldPastTwoHundredMillisecondsLeavesTheTradeWithoutEngine) {
  // Holding this guard makes the open queue for the lock until its 200 ms are used up.
  std::optional<runtime::MutexGuard<trading::TradingSystem>> held = runtime::block_on(system_->lock());
  bool marked_while_waiting = false;
  const runtime::Result<json> opened = open(radar_trade("busy"), {200ms}, [&] {
    const bool waiting = system_->waiting() == 1;
    // The mark is read while the open is queued, because it is expected to be gone once the open
    // has returned.
    if (waiting) marked_while_waiting = trading::sell_engine_starting("sim-busy");
    return waiting;
  });
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(marked_while_waiting) << "stored, its engine not started yet: no restore may start one";
  EXPECT_TRUE(log_.contains("⚠️ [MANUAL-TRADE] Timeout accessing trading system"));
  EXPECT_FALSE(log_.contains("Spawning IndividualSellEngine"));
  // Read through the guard already held; locking again from here would wait on itself.
  EXPECT_TRUE((*held)->sell_engines().empty());
  EXPECT_FALSE(trading::sell_engine_starting("sim-busy")) << "the cleanup must be free to give it an engine";
  // TearDown locks the system too, so the guard has to be released by then.
  held.reset();
  EXPECT_EQ(count("trades WHERE id = 'sim-busy'"), "1");
}

}  // namespace
}  // namespace quorvel::commands
