/*
 * Starts two token upkeep jobs in order, the periodic cleanup and then the rug-pull detector, with
 * a log line before and after each.
 */
#include "app/upkeep_start.hpp"

#include "log/log.hpp"
#include "upkeep/cleanup_starter.hpp"
#include "upkeep/periodic_cleanup.hpp"
#include "upkeep/rug_pull_detector.hpp"

namespace quorvel::app {
namespace {
const logging::Logger kLog{"quorvel_v2_lib"};
}  // namespace

void start_token_upkeep() {
  kLog.info("🧹 Starting periodic cleanup system...");
  // The loop is passed in as a function, so this call chooses what the starter runs.
  upkeep::start_periodic_cleanup(upkeep::periodic_cleanup_loop);
  kLog.info("✅ Periodic cleanup system started successfully");
  kLog.info("🚨 Starting rug pull detection system...");
  upkeep::start_rug_pull_detector();
  kLog.info("✅ Rug pull detection system started successfully");
}

}  // namespace quorvel::app
