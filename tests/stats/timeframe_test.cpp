/*
 * Runs the timeframe parser over a table of texts, from plain units to overflow; whatever it
 * cannot read in full comes back as 60 seconds.
 */
#include "stats/timeframe.hpp"

#include <gtest/gtest.h>

namespace quorvel::stats {
namespace {

TEST(ParseTimeframeSeconds, UnitsRepeatsBareNumbersAndWhatFallsBackToAMinute) {
  struct Case {
    const char* text;
    std::uint64_t seconds;
  };
  // The largest minute count that fits 64 bits is 307445734561825860, which times 60 gives
  // 18446744073709551600. One minute more passes 18446744073709551615 and falls back to 60.
  const Case cases[] = {
      {"1m", 60},
      {" 1H ", 3'600},
      {"5mm", 300},
      {"2d", 172'800},
      {"300", 300},
      {"300s", 300},
      {"+15s", 15},
      {"+120", 120},
      {"0s", 0},
      {"0", 0},
      {"abc", 60},
      {"", 60},
      {"   ", 60},
      {"m", 60},
      {"1.5h", 60},
      {"-5m", 60},
      {"5 m", 60},
      {"1hm", 60},
      {"18446744073709551615", 18'446'744'073'709'551'615u},
      {"18446744073709551616", 60},
      {"307445734561825860m", 18'446'744'073'709'551'600u},
      {"307445734561825861m", 60},
      {"99999999999999999d", 60},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_timeframe_seconds(c.text), c.seconds) << '"' << c.text << '"';
}

}  // namespace
}  // namespace quorvel::stats
