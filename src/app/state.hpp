#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "utils/cells.hpp"

namespace quorvel::app {

// Milliseconds to add to the local clock, as the last clock synchronisation
// measured them. Read and written with relaxed ordering: nothing else is
// published through it.
extern std::atomic<std::int64_t> CLOCK_OFFSET_MS;

// Switches set by the dispatcher's commands; sequentially consistent stores.
extern std::atomic<bool> STRATEGY_ENABLED;
extern std::atomic<bool> DASHBOARD_ACTIVE;

// When the application object was first published (milliseconds, synchronised
// clock): the start of the application's uptime. Set by the first publication.
extern utils::OnceCell<std::int64_t> APP_INIT_TIME;

// Now, in whole milliseconds since the Unix epoch, corrected by CLOCK_OFFSET_MS.
// Every time stamp of the program comes from here. No lock, no allocation.
std::int64_t synced_now_ms();

// "%Y-%m-%d %H:%M:%S UTC" for a Unix time in seconds (below 10^12) or
// milliseconds (from 10^12 on); "Invalid timestamp: <value>" outside the
// calendar's range.
std::string format_timestamp_utc(std::int64_t timestamp);

}  // namespace quorvel::app
