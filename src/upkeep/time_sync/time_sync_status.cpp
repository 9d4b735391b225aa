/*
 * Holds the shared cells of the clock synchronisation and turns them into a status snapshot. The
 * passes write the cells, and the status is worked out from them anew on each call.
 */
#include "upkeep/time_sync/time_sync_status.hpp"

#include <cmath>

#include <fmt/format.h>

#include "runtime/clock.hpp"
#include "runtime/synced_clock.hpp"

namespace quorvel::upkeep::time_sync {

// constinit sets these cells before any dynamic initialiser runs, so code at start-up cannot see
// them unset.
constinit std::atomic<std::int64_t> LAST_SYNC_MS{0};
constinit std::atomic<bool> NTP_SUCCESS_ANNOUNCED{false};
constinit std::atomic<bool> ALL_SOURCES_DOWN_ANNOUNCED{false};

namespace {
constexpr std::int64_t kSyncedForMs = 600'000;
}

TimeSyncStatus time_sync_status_text() {
  const std::int64_t last = LAST_SYNC_MS.load(std::memory_order_relaxed);
  const std::int64_t offset = runtime::CLOCK_OFFSET_MS.load(std::memory_order_relaxed);
  const std::int64_t now = runtime::WallClock::now_ms();
  TimeSyncStatus status;
  status.offset_seconds = static_cast<double>(offset) / 1000.0;
  // Whole seconds, rounded toward zero: 1999 ms gives 1.
  status.seconds_since_sync = last > 0 ? (now - last) / 1000 : -1;
  status.is_synced = last != 0 && now - last < kSyncedForMs;
  status.is_drifted = std::abs(status.offset_seconds) > kDriftAlarmSeconds;
  // Staleness wins over drift in the text, while is_drifted stays set either way.
  if (!status.is_synced) {
    status.status_text = "Not synchronized";
  } else if (status.is_drifted) {
    status.status_text = fmt::format("Synchronized but drifted ({:.1f}s)", status.offset_seconds);
  } else {
    status.status_text = "Synchronized and accurate";
  }
  return status;
}

}  // namespace quorvel::upkeep::time_sync
