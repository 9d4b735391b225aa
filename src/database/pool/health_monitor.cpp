/*
 * Watches the write worker's channel from a periodic task, logs that it is healthy on each tick,
 * and ends with error messages once it is closed.
 */
#include <chrono>

#include "database/pool/workers.hpp"
#include "log/log.hpp"
#include "runtime/interval.hpp"

namespace quorvel::database {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::database_pool"};

}  // namespace

runtime::Task<void> write_channel_health_monitor(DatabasePool::Sender write_tx) {
  runtime::Interval interval(std::chrono::seconds(30), runtime::MissedTicks::Burst);
  while (true) {
    co_await interval.tick();
    // Checked only after a tick, so a closed channel can go unreported for about thirty seconds.
    if (write_tx.is_closed()) break;
    kLog.debug("💚 Database write worker channel is healthy");
  }
  kLog.error("🚨 CRITICAL: Database write worker channel is CLOSED!");
  kLog.error("🚨 This will cause 'Database operation cancelled' errors");
  kLog.error("🚨 Application may need to be restarted");
  kLog.warn("🛑 Database write worker health monitor stopped");
}

}  // namespace quorvel::database
