#include "runtime/synced_clock.hpp"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/clock.hpp"

namespace quorvel::runtime {
namespace {

TEST(FormatTimestampUtc, SecondsOrMilliseconds) {
  struct Case {
    std::int64_t value;
    const char* expected;
  };
  const Case cases[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {1'700'000'000, "2023-11-14 22:13:20 UTC"},
      {1'700'000'000'123, "2023-11-14 22:13:20 UTC"},
      {999'999'999'999, "33658-09-27 01:46:39 UTC"},  // still seconds
      {1'000'000'000'000, "2001-09-09 01:46:40 UTC"},
      {-62'167'219'200, "0000-01-01 00:00:00 UTC"},
      {-62'167'219'201, "-0001-12-31 23:59:59 UTC"},
      {951'782'400, "2000-02-29 00:00:00 UTC"},
      {std::numeric_limits<std::int64_t>::max(), "292278994-08-17 07:12:55 UTC"},
      {std::numeric_limits<std::int64_t>::min(), "Invalid timestamp: -9223372036854775808"},
      {-9'223'372'036'854'776, "Invalid timestamp: -9223372036854776"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_timestamp_utc(c.value), c.expected) << c.value;
}

TEST(SyncedNowMs, IsTheWallClockPlusTheOffset) {
  const ManualWallClock clock(1'700'000'000'000);
  for (std::int64_t offset : {std::int64_t{2500}, std::int64_t{0}, std::int64_t{-86'400'000}}) {
    CLOCK_OFFSET_MS.store(offset);
    EXPECT_EQ(synced_now_ms(), 1'700'000'000'000 + offset) << offset;
  }
  CLOCK_OFFSET_MS.store(0);
}

// The manual wall clock moves only when told, and with a manual runtime clock.
TEST(ManualWallClock, MovesWhenToldAndWithTheRuntimeClock) {
  ManualClock steady;
  ManualWallClock wall(1'000);
  EXPECT_EQ(WallClock::now_ms(), 1'000);
  wall.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(WallClock::now_ms(), 1'250);
  steady.advance(std::chrono::microseconds(600));
  steady.advance(std::chrono::microseconds(600));
  EXPECT_EQ(WallClock::now_ms(), 1'251);
  wall.set(5);
  EXPECT_EQ(WallClock::now_ms(), 5);
}

}  // namespace
}  // namespace quorvel::runtime
