/*
 * Reads the stored time frame, builds a candle manager with it and hands that to the cache
 * together with the event emitter. Only a missing pool ends the work early; configuration trouble
 * falls back to 0.
 */
#include "app/candle_start.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "cache/candle_manager.hpp"
#include "cache/candle_tick.hpp"
#include "database/pool/global_pool.hpp"
#include "log/log.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib"};

}  // namespace

runtime::Task<void> start_candle_builder(std::shared_ptr<const events::EventEmitter> events) {
  const auto pool = database::get_global_database_pool();
  if (!pool) {
    kLog.warn("⚠️ Database pool not available for CandleManager initialization");
    co_return;
  }
  std::uint64_t timeframe = 0;
  const auto config = co_await pool->get_global_trading_config();
  // Two layers are checked in turn: the result says whether the read worked, the optional inside
  // it whether a configuration exists. A stored mode other than Timeframe also leaves 0, without a
  // log line.
  if (!config.ok()) {
    kLog.error("❌ Failed to load trading config: {}, using Live mode (0s)", config.error());
  } else if (!config->has_value()) {
    kLog.warn("⚠️ No trading config found in DB, using Live mode (0s)");
  } else if ((*config)->timeframe_mode == config::TimeframeMode::Timeframe) {
    timeframe = (*config)->timeframe_seconds;
  }
  const runtime::Status stored = cache::init_candle_manager(std::make_shared<cache::CandleManager>(timeframe), std::move(events));
  if (stored.ok()) {
    kLog.info("✅ CandleManager initialized with timeframe from DB: {}s (0 = Live mode)", timeframe);
  } else {
    kLog.error("❌ CandleManager initialization failed: {}", stored.error());
  }
}

}  // namespace quorvel::app
