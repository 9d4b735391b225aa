#pragma once

#include <cstdint>
#include <limits>

namespace quorvel::database {

inline constexpr std::int64_t kMinuteMs = 60'000;
inline constexpr std::int64_t kHourMs = 3'600'000;
inline constexpr std::int64_t kDayMs = 86'400'000;

// now - count × unit_ms, held at the ends of the integer range: a window too
// long to count back reaches every stored time, a negative one none.
inline std::int64_t window_start(std::int64_t now, std::int64_t count, std::int64_t unit_ms) {
  std::int64_t span = 0;
  std::int64_t start = 0;
  if (__builtin_mul_overflow(count, unit_ms, &span) || __builtin_sub_overflow(now, span, &start)) {
    return count > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return start;
}

}  // namespace quorvel::database
