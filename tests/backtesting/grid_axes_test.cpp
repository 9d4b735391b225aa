/*
 * Checks how optimization parameters turn into the values a grid search runs. Eight ranges of
 * minimum, maximum and step become the axes of a GridAxes, whose combinations() must agree with
 * count_combinations() on the same params. The first test takes accepted ranges, down to empty
 * ones and ones at the end of their integer type; the second takes refused ranges and pins the
 * message of each. Cases start from a one-point grid and change a few fields, so the axis under
 * test decides the outcome.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "backtesting/optimization_params.hpp"

namespace quorvel::backtesting {
namespace {

// One value on every axis but those a case sets.
OptimizationParams single_point() {
  // Eight triples of minimum, maximum and step, filled by position, so they follow the declaration
  // order of the fields. From 0 to 0 by 1 gives the single value 0, and the grid has one point.
  return OptimizationParams{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
}

// Takes a plain function pointer, so a lambda passed here can't capture. The case that needs a
// captured infinity builds its params by hand instead.
OptimizationParams with(void (*change)(OptimizationParams&)) {
  OptimizationParams p = single_point();
  change(p);
  return p;
}

// Values come from adding the step again and again, not from multiplying it, and the expected
// lists hold the rounding this brings. By division, 0.6 / 0.1 gives 5.999999999999999 and would
// count six values, while the running sums reach 0.6 as the seventh.
TEST(GridAxesTest, EachRangeWalksRunningSumsWithinItsMaximum) {
  constexpr auto kU32Max = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
  const auto entry = [](const GridAxes& a) { return a.entry_score; };
  struct Case {
    const char* name;
    OptimizationParams params;
    std::uint64_t count;
    std::vector<double> entry_scores;  // checked when the case names some
  };
  // From 0.1 to 0.3 the third sum is 0.30000000000000004, just above the maximum, so two values
  // are left.
  const std::vector<Case> cases = {
      {"0 to 1 by 0.1: eleven sums, the last short of 1",
       with([](OptimizationParams& p) { p.entry_score_max = 1, p.entry_score_step = 0.1; }),
       11,
       {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6, 0.7, 0.7999999999999999, 0.8999999999999999,
        0.9999999999999999}},
      {"0 to 0.6 by 0.1 counts the seven it runs",
       with([](OptimizationParams& p) { p.entry_score_max = 0.6, p.entry_score_step = 0.1; }), 7, {}},
      {"0.1 to 0.3 by 0.1: the third sum overshoots",
       with([](OptimizationParams& p) { p.entry_score_min = 0.1, p.entry_score_max = 0.3, p.entry_score_step = 0.1; }),
       2,
       {0.1, 0.2}},
      {"a minimum above the maximum runs none",
       with([](OptimizationParams& p) { p.take_profit_min = 2, p.take_profit_max = 1; }), 0, {}},
      {"an unsigned minimum above the maximum runs none",
       with([](OptimizationParams& p) { p.bundle_threshold_min = 10, p.bundle_threshold_max = 5; }), 0, {}},
      {"the threshold stops at its largest value instead of wrapping",
       with([](OptimizationParams& p) { p.bundle_threshold_min = kU32Max - 5, p.bundle_threshold_max = kU32Max; }), 6,
       {}},
      {"a step past the largest threshold ends the range",
       with([](OptimizationParams& p) {
         // The next value would be kU32Max + 5, which wraps to 4 in 32 bits. That is below the
         // maximum, so a plain comparison after the addition would keep the range going.
         p.bundle_threshold_min = kU32Max - 5, p.bundle_threshold_max = kU32Max, p.bundle_threshold_step = 10;
       }),
       1,
       {}},
      {"the time frame stops at its largest value",
       with([](OptimizationParams& p) {
         // Runs kI64Max - 5, - 3 and - 1. One more step would overflow a signed integer, which is
         // undefined, so the end has to be seen before adding.
         p.bundle_timeframe_ms_min = kI64Max - 5, p.bundle_timeframe_ms_max = kI64Max, p.bundle_timeframe_ms_step = 2;
       }),
       3,
       {}},
      {"the quick grid", quick_optimization_params(), 8640, {40, 50, 60, 70}},
      {"as many points as a grid may hold",
       with([](OptimizationParams& p) { p.entry_score_max = 99, p.take_profit_max = 999; }), kMaxGridPoints, {}},
      {"an empty range empties a grid of long ranges",
       with([](OptimizationParams& p) {
         // Two ranges of 1,000,000 values, the most a range may hold, would make far too many
         // points, but the empty stop loss range brings the product to 0, and the grid is
         // accepted.
         p.entry_score_max = p.take_profit_max = 999'999;
         p.stop_loss_min = 2, p.stop_loss_max = 1;
       }),
       0,
       {}},
  };
  for (const Case& c : cases) {
    // The axes and the count are two ways into the same rules, so both are held to the one
    // expected number.
    const runtime::Result<GridAxes> axes = grid_axes(c.params);
    ASSERT_TRUE(axes.ok()) << c.name << ": " << axes.error();
    EXPECT_EQ(axes->combinations(), c.count) << c.name;
    EXPECT_EQ(c.params.count_combinations().value_or(0), c.count) << c.name;
    // Compared exactly, without a tolerance: a sum built in another way would differ in its last
    // digits.
    if (!c.entry_scores.empty()) EXPECT_EQ(entry(*axes), c.entry_scores) << c.name;
  }
  const GridAxes quick = grid_axes(quick_optimization_params()).value();
  // Lengths in axis order, entry score first; their product is the 8640 of the quick grid case.
  EXPECT_EQ(quick.lengths(), (std::array<std::uint64_t, 8>{4, 2, 4, 5, 2, 3, 3, 3}));
  EXPECT_EQ(quick.bundle_timeframe_ms, (std::vector<std::int64_t>{500, 1000, 1500, 2000}));
}

// Ranges that would never end, or counts that would not, are refused before
// anything runs.
TEST(GridAxesTest, RangesThatCouldNotEndAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    OptimizationParams params;
    std::string error;
  };
  // A bad step is refused even when the range would run nothing, as with take_profit_min 5 above a
  // maximum of 0. A step that is not a number gets the finite number message, not the one about
  // being greater than 0. Near 1e20 doubles lie 16384 apart, so adding 1 gives the same value back
  // and the range would never end.
  const std::vector<Case> cases = {
      {with([](OptimizationParams& p) { p.entry_score_step = 0; }), "entry_score_step must be greater than 0"},
      {with([](OptimizationParams& p) { p.take_profit_step = -1, p.take_profit_min = 5; }),
       "take_profit_step must be greater than 0"},
      {with([](OptimizationParams& p) { p.bundle_threshold_step = 0; }), "bundle_threshold_step must be greater than 0"},
      {with([](OptimizationParams& p) { p.bundle_timeframe_ms_step = -5; }),
       "bundle_timeframe_ms_step must be greater than 0"},
      {[inf] {
         OptimizationParams p = single_point();
         p.stop_loss_max = inf;
         return p;
       }(),
       "stop_loss_max must be a finite number"},
      {[] {
         OptimizationParams p = single_point();
         p.min_volume_24h_step = std::nan("");
         return p;
       }(),
       "min_volume_24h_step must be a finite number"},
      {with([](OptimizationParams& p) { p.min_liquidity_min = 1e20, p.min_liquidity_max = 1e20 + 1e6; }),
       "min_liquidity_step is too small to move the value"},
      {with([](OptimizationParams& p) { p.min_buy_sell_ratio_max = 2e6; }),
       "the min_buy_sell_ratio range holds more than 1000000 values"},
      {with([](OptimizationParams& p) { p.bundle_timeframe_ms_max = 5'000'000; }),
       "the bundle_timeframe_ms range holds more than 1000000 values"},
      {with([](OptimizationParams& p) { p.entry_score_max = 99, p.take_profit_max = 1000; }),
       "the grid holds more than 100000 points"},
      {with([](OptimizationParams& p) {
         // 100,000 to the fourth power times 10 times 10 is 1e22, more than 64 bits can count. The
         // limit must be applied before the product can wrap to some smaller number.
         p.entry_score_max = p.take_profit_max = p.stop_loss_max = p.min_liquidity_max = 99'999;
         p.min_volume_24h_max = p.min_buy_sell_ratio_max = 9;
       }),
       "the grid holds more than 100000 points"},
  };
  for (const Case& c : cases) {
    const runtime::Result<std::uint64_t> count = c.params.count_combinations();
    ASSERT_FALSE(count.ok()) << c.error;
    EXPECT_EQ(count.error(), "Invalid optimization parameters: " + c.error);
  }
}

}  // namespace
}  // namespace quorvel::backtesting
