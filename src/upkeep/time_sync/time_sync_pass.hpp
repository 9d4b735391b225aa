#pragma once

#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "upkeep/time_sync/time_sync_settings.hpp"

namespace quorvel::upkeep::time_sync {

inline constexpr std::string_view kParallelTimedOut = "All time servers timed out after extended attempt";

// What the maintenance task owns: where to ask and how long to wait.
class TimeSync {
 public:
  explicit TimeSync(TimeSyncSettings settings) : settings_(std::move(settings)) {}
  const TimeSyncSettings& settings() const { return settings_; }

 private:
  TimeSyncSettings settings_;
};

// One pass: NTP servers one after another, then the HTTP sources one after
// another, then all HTTP sources at once; the answers' upper median becomes
// CLOCK_OFFSET_MS when it moved by more than a second (0 when nothing
// answered). Fails, leaving the cells alone, only when the parallel phase
// runs out of time.
runtime::Task<runtime::Status> synchronize_time(const TimeSync& sync);

}  // namespace quorvel::upkeep::time_sync
