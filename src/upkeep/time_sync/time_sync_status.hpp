#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvel::upkeep::time_sync {

// Local time (Unix milliseconds, without the offset) at which the last
// synchronisation pass finished; 0 means never.
extern std::atomic<std::int64_t> LAST_SYNC_MS;
// Set the first time an NTP server answered, and the first time a pass found
// no source at all: their lines appear once per process.
extern std::atomic<bool> NTP_SUCCESS_ANNOUNCED;
extern std::atomic<bool> ALL_SOURCES_DOWN_ANNOUNCED;

inline constexpr double kDriftAlarmSeconds = 30.0;

struct TimeSyncStatus {
  std::string status_text;
  double offset_seconds = 0.0;
  std::int64_t seconds_since_sync = -1;  // -1 before the first pass
  bool is_synced = false;                // a pass finished within the last 600 s
  bool is_drifted = false;               // more than 30 s off
};

TimeSyncStatus time_sync_status_text();

}  // namespace quorvel::upkeep::time_sync
