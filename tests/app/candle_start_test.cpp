/*
 * Checks how start_candle_builder takes its time frame from the stored trading configuration and
 * fills the process-wide CANDLE_MANAGER cell. The fixture publishes a database pool, with or
 * without a saved configuration, and runs the start to its end; the outcome is then read from the
 * captured log and from the cell.
 */
#include "app/candle_start.hpp"

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include "cache/candle_tick.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/global_pool.hpp"
#include "runtime/runtime.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

// CANDLE_MANAGER and the global pool are process-wide: each test runs in a
// process of its own (tests/CMakeLists.txt names the suite).
namespace quorvel::app {
namespace {

class CandleStartTest : public ::testing::Test {
 protected:
  // Without a mode the pool is published but no configuration is saved. A failed ASSERT ends this
  // helper only, not the test that called it.
  void publish_pool_with(std::optional<config::TimeframeMode> mode) {
    const auto file = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / "candle_start.db";
    auto pool = database::DatabasePool::create(file.string());
    ASSERT_TRUE(pool.ok()) << pool.error();
    database::set_database_pool(*pool);
    if (!mode) return;
    config::GlobalTradingConfig config;
    config.timeframe_mode = *mode;
    // Stored in both modes, so the 0s expected in Live mode shows that the mode overrides the
    // saved length.
    config.timeframe_seconds = 5;
    const runtime::Status saved = runtime::block_on(pool->save_global_trading_config(config));
    ASSERT_TRUE(saved.ok()) << saved.error();
  }
  void start() { runtime::block_on(start_candle_builder(events_)); }

  runtime::ScopedRuntime runtime_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
};

TEST_F(CandleStartTest, LiveModeStartsOneBuilderWithTimeFrameZero) {
  quorvel::testing::LogCapture log;
  // No pool is published yet: this start must warn and leave the cell empty, or the next one could
  // not fill it.
  start();
  EXPECT_TRUE(log.contains("WARN  quorvel_v2_lib] ⚠️ Database pool not available for CandleManager initialization"));
  EXPECT_FALSE(cache::CANDLE_MANAGER.get());

  publish_pool_with(config::TimeframeMode::Live);
  start();
  EXPECT_TRUE(log.contains("INFO  quorvel_v2_lib] ✅ CandleManager initialized with timeframe from DB: 0s (0 = Live mode)"));
  ASSERT_TRUE(cache::CANDLE_MANAGER.get());
  const auto first = *cache::CANDLE_MANAGER.get();

  // The cell is filled once. A further start reports an error and leaves the first builder in
  // place.
  start();
  EXPECT_TRUE(log.contains("ERROR quorvel_v2_lib] ❌ CandleManager initialization failed: Candle manager already initialized"));
  EXPECT_EQ(*cache::CANDLE_MANAGER.get(), first);
}

TEST_F(CandleStartTest, TimeframeModeUsesTheStoredLength) {
  publish_pool_with(config::TimeframeMode::Timeframe);
  quorvel::testing::LogCapture log;
  start();
  EXPECT_TRUE(log.contains("✅ CandleManager initialized with timeframe from DB: 5s (0 = Live mode)"));
}

}  // namespace
}  // namespace quorvel::app
