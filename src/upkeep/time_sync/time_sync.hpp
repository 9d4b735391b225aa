#pragma once

#include <chrono>
#include <functional>

#include "runtime/task.hpp"
#include "upkeep/time_sync/time_sync_pass.hpp"

namespace quorvel::upkeep::time_sync {

inline constexpr std::chrono::seconds kSyncPeriod{900};
// From the third failed pass in a row until one succeeds.
inline constexpr std::chrono::seconds kTroubledSyncPeriod{300};

using SyncPass = std::function<runtime::Task<runtime::Status>()>;

// The periodic passes: the first at once, then one every 900 s (300 s from
// the third failure in a row until a pass succeeds), skipping missed ticks.
// Never ends.
runtime::Task<void> run_periodic_sync(SyncPass pass);

// The internet check, the initial pass, then the periodic passes for the life
// of the process. Ends only when the internet check fails.
runtime::Task<void> time_sync_maintenance_loop(TimeSync sync);

// Reads the settings and starts the maintenance loop as a detached task;
// returns at once.
void start_time_sync_maintenance();

}  // namespace quorvel::upkeep::time_sync
