#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The synchronised clock: the local wall clock corrected by the offset the
// last clock synchronisation measured. Every time stamp of the program comes
// from here.
namespace quorvel::runtime {

// Milliseconds to add to the local clock, as the last clock synchronisation
// measured them. Read and written with relaxed ordering: nothing else is
// published through it.
extern std::atomic<std::int64_t> CLOCK_OFFSET_MS;

// Now, in whole milliseconds since the Unix epoch, corrected by CLOCK_OFFSET_MS.
// No lock, no allocation.
std::int64_t synced_now_ms();

// "%Y-%m-%d %H:%M:%S UTC" for a Unix time in seconds (below 10^12) or
// milliseconds (from 10^12 on); "Invalid timestamp: <value>" outside the
// calendar's range.
std::string format_timestamp_utc(std::int64_t timestamp);

}  // namespace quorvel::runtime
