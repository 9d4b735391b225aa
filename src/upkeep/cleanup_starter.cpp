/*
 * Lets one caller launch the cleanup loop and hands the front end a description of it. The free
 * functions all go through the single starter behind periodic_cleanup(), so they share its flag.
 * The loop itself is passed in by the caller, which keeps this code independent of what a pass
 * does.
 */
#include "upkeep/cleanup_starter.hpp"

#include <exception>

#include "log/log.hpp"
#include "runtime/spawn.hpp"

namespace quorvel::upkeep {

namespace {
const logging::Logger kLog{"quorvel_v2_lib::periodic_cleanup"};
}  // namespace

void PeriodicCleanupStarter::start(const Loop& loop) {
  bool expected = false;
  // The test and the set are one atomic step, so of several simultaneous callers only one goes on
  // to spawn.
  if (!started_.compare_exchange_strong(expected, true)) {
    kLog.info(" [PERIODIC-CLEANUP]  Already started - ignoring duplicate call");
    return;
  }
  kLog.info("🕐 [PERIODIC-CLEANUP] 🚀 Starting SIMPLE cleanup system with new rules");
  // The try covers building the task as well as spawning it: an empty Loop throws
  // std::bad_function_call, which ends up in the log and not at the caller.
  try {
    // Dropping the handle leaves the loop running for the rest of the process.
    runtime::spawn(loop());
  } catch (const std::exception& e) {
    kLog.warn("Failed to register periodic cleanup task: {}", e.what());
  }
}

// Only periodic_cleanup_started is read at call time; everything else is literal text and is not
// taken from the loop.
nlohmann::json PeriodicCleanupStarter::status() const {
  return {
      {"description",
       "SIMPLE cleanup with 2 rules: (1) tokens below -50% older than 2min, (2) tokens inactive for 1min+ older "
       "than 2min. Runs every 60 seconds after 60 seconds startup delay."},
      {"interval_seconds", 60},
      {"periodic_cleanup_started", started()},
      {"rules",
       {{"global_rule", "app_running > 2min (mandatory)"},
        {"simple_rule_1", "price_change < -50% AND token_age > 2min"},
        {"simple_rule_2", "no_transactions > 1min AND token_age > 2min"}}},
      {"startup_delay_seconds", 60},
  };
}

PeriodicCleanupStarter& periodic_cleanup() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static PeriodicCleanupStarter starter;
  return starter;
}

void start_periodic_cleanup(const PeriodicCleanupStarter::Loop& loop) { periodic_cleanup().start(loop); }

nlohmann::json periodic_cleanup_status() { return periodic_cleanup().status(); }

std::string start_automatic_cleanup(const PeriodicCleanupStarter::Loop& loop) {
  start_periodic_cleanup(loop);
  return "Aggressive periodic cleanup system started - runs every 60 seconds after 60s delay";
}

}  // namespace quorvel::upkeep
