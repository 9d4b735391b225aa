/*
 * Reads the corrected wall clock and turns Unix times into UTC text with integer arithmetic.
 * format_timestamp_utc() settles the unit, splits the milliseconds into a day count and a second
 * of the day, and leaves the date to civil_from_days().
 */
#include "runtime/synced_clock.hpp"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "runtime/clock.hpp"

namespace quorvel::runtime {

constinit std::atomic<std::int64_t> CLOCK_OFFSET_MS{0};

namespace {

// Rounds down where C++ division truncates toward zero, so times before 1970 land on the right
// day: -1000 ms is day -1, second 86399, not day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// days-to-civil), valid for every day an int64 of milliseconds can reach.
CivilDate civil_from_days(std::int64_t z) {
  // Counts from 0000-03-01, which puts the leap day last in its year. Day 0 becomes 719468: era 4,
  // yoe 369, doy 306, mp 10, hence 1 January 1970.
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::int64_t synced_now_ms() {
  return WallClock::now_ms() + CLOCK_OFFSET_MS.load(std::memory_order_relaxed);
}

std::string format_timestamp_utc(std::int64_t timestamp) {
  constexpr std::int64_t kMillisecondsFrom = 1'000'000'000'000;
  constexpr std::int64_t kMsPerDay = 86'400'000;
  std::int64_t ms = timestamp;
  // Negative values always count as seconds. Only those can overflow here, below about -9.2e15, as
  // larger positive ones skip the multiplication.
  if (timestamp < kMillisecondsFrom && __builtin_mul_overflow(timestamp, std::int64_t{1000}, &ms)) {
    return fmt::format("Invalid timestamp: {}", timestamp);
  }
  const std::int64_t days = floor_div(ms, kMsPerDay);
  const std::int64_t second_of_day = (ms - days * kMsPerDay) / 1000;
  const CivilDate date = civil_from_days(days);
  const std::string year =
      date.year < 0 ? fmt::format("-{:04}", -date.year) : fmt::format("{:04}", date.year);
  return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, date.month, date.day, second_of_day / 3600,
                     second_of_day / 60 % 60, second_of_day % 60);
}

}  // namespace quorvel::runtime
