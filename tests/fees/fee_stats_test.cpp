/*
 * Checks the process-wide fee counters and the conversion of SOL amounts to the whole millionths
 * their totals are kept in. The tests drive FEE_STATS through its count calls, read the counts
 * back and compare them, then cover truncation, wrapping, resets and counting from several
 * threads. The record outlives a test, so the fixture zeroes it on both sides, and a test that
 * runs several cases resets it between them.
 */
#include "fees/fee_stats.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

namespace quorvel::fees {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// FEE_STATS is the process's one record: each test starts from a reset.
class FeeStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { FEE_STATS.reset(); }
  void TearDown() override { FEE_STATS.reset(); }

  // None of the count calls made in these tests feeds these three totals, so they must read 0
  // after a count as well as after a reset.
  static void expect_untouched_totals(const FeeLookupCounts& counts) {
    EXPECT_EQ(counts.total_priority_fees_micro_sol, 0u);
    EXPECT_EQ(counts.total_network_fees_micro_sol, 0u);
    EXPECT_EQ(counts.total_simulation_fees_micro_sol, 0u);
  }
};

TEST_F(FeeStatsTest, EachEventAdvancesItsCounters) {
  struct Case {
    const char* name;
    std::function<void()> count;
    FeeLookupCounts expected;
  };
  // Fields left out of a row are 0, so a row also shows which counters must stay still. The two
  // fees of a calculation are summed: 0.000005 + 0.00001 SOL is 15 millionths. A negative or NaN
  // fee adds nothing to the total, yet the event itself is counted.
  const Case cases[] = {
      {"simulation", [] { FEE_STATS.count_simulation(0.000015); },
       {.helius_success_count = 1, .helius_total_fees_micro_sol = 15, .total_trades_calculated = 1}},
      {"calculation from a simulation", [] { FEE_STATS.count_calculation(0.000005, 0.00001); },
       {.helius_success_count = 1, .helius_total_fees_micro_sol = 15, .total_trades_calculated = 1}},
      {"estimate", [] { FEE_STATS.count_estimate(0.0001); },
       {.helius_failure_count = 1, .fallback_count = 1, .fallback_total_fees_micro_sol = 100,
        .total_trades_calculated = 1}},
      {"negative fee", [] { FEE_STATS.count_simulation(-0.5); },
       {.helius_success_count = 1, .total_trades_calculated = 1}},
      {"NaN fee", [] { FEE_STATS.count_estimate(std::nan("")); },
       {.helius_failure_count = 1, .fallback_count = 1, .total_trades_calculated = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEE_STATS.reset();
    c.count();
    const FeeLookupCounts counts = FEE_STATS.read();
    EXPECT_EQ(counts.helius_success_count, c.expected.helius_success_count);
    EXPECT_EQ(counts.helius_failure_count, c.expected.helius_failure_count);
    EXPECT_EQ(counts.fallback_count, c.expected.fallback_count);
    EXPECT_EQ(counts.total_trades_calculated, c.expected.total_trades_calculated);
    EXPECT_EQ(counts.helius_total_fees_micro_sol, c.expected.helius_total_fees_micro_sol);
    EXPECT_EQ(counts.fallback_total_fees_micro_sol, c.expected.fallback_total_fees_micro_sol);
    expect_untouched_totals(counts);
  }
}

// The two calls add 123 and 55 millionths, 178 in all. Each counts a success and a trade, so one
// buy shows up as two.
TEST_F(FeeStatsTest, ABuyFeeCalculationCountsItsSimulationToo) {
  FEE_STATS.count_simulation(0.000123);
  FEE_STATS.count_calculation(0.000005, 0.00005);
  const HeliusFeeStats stats = HeliusFeeStats::from_counts(FEE_STATS.read());
  EXPECT_EQ(stats.helius_success_count, 2u);
  EXPECT_EQ(stats.total_trades_calculated, 2u);
  EXPECT_DOUBLE_EQ(stats.helius_total_fees_sol, 0.000178);
}

TEST(SolToMillionths, TruncatesIntoTheUnsignedRange) {
  // Fractions of a millionth are cut off: 15.9 becomes 15 and 0.9 becomes 0. Doubles just below
  // 2^64 lie 2048 apart, which is why 18446744073709.5 SOL ends in 500416 and not in 500000.
  const std::vector<std::pair<double, std::uint64_t>> cases = {
      {0.000015, 15},
      {0.0000159, 15},
      {0.0000009, 0},
      {-0.000015, 0},
      {std::nan(""), 0},
      {18446744073709.55, kMax},  // 2^64 millionths
      {18446744073709.5, 18446744073709500416u},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const auto& [sol, millionths] : cases) EXPECT_EQ(sol_to_millionths(sol), millionths) << sol;
}

TEST_F(FeeStatsTest, SumsWrapAndAResetZeroesAllNine) {
  // 1e14 SOL would be 1e20 millionths, so it is held at 2^64 - 1; the 2 added next wrap the sum
  // round to 1.
  FEE_STATS.count_estimate(1e14);  // saturates at the 64-bit maximum
  FEE_STATS.count_estimate(0.000002);
  EXPECT_EQ(FEE_STATS.read().fallback_total_fees_micro_sol, 1u);

  FEE_STATS.count_simulation(0.1);
  FEE_STATS.count_calculation(0.1, 0.1);
  FEE_STATS.reset();
  const FeeLookupCounts counts = FEE_STATS.read();
  // The braces widen the 32-bit counts, since the list needs a single element type.
  for (const std::uint64_t value :
       {std::uint64_t{counts.helius_success_count}, std::uint64_t{counts.helius_failure_count},
        std::uint64_t{counts.fallback_count}, std::uint64_t{counts.total_trades_calculated},
        counts.helius_total_fees_micro_sol, counts.fallback_total_fees_micro_sol}) {
    EXPECT_EQ(value, 0u);
  }
  expect_untouched_totals(counts);
}

TEST_F(FeeStatsTest, AdvancesFromManyThreadsAreNotLost) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      // At one millionth a call the total equals the number of calls, 4 * 2000 = 8000, so a lost
      // addition shows in either counter.
      for (int i = 0; i < kEach; ++i) FEE_STATS.count_simulation(0.000001);
    });
  }
  for (std::thread& t : threads) t.join();
  FeeLookupCounts counts = FEE_STATS.read();
  EXPECT_EQ(counts.helius_success_count, static_cast<std::uint32_t>(kThreads * kEach));
  EXPECT_EQ(counts.helius_total_fees_micro_sol, static_cast<std::uint64_t>(kThreads * kEach));

  // A reset in the middle of the advances loses those before it and nothing after.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEach; ++i) FEE_STATS.count_estimate(0.000001);
    });
  }
  // These resets race with the counting, so how many of the 8000 calls survive is open and only
  // upper bounds can be checked.
  for (int i = 0; i < 50; ++i) FEE_STATS.reset();
  for (std::thread& t : threads) t.join();
  counts = FEE_STATS.read();
  EXPECT_LE(counts.fallback_count, static_cast<std::uint32_t>(kThreads * kEach));
  EXPECT_LE(counts.fallback_total_fees_micro_sol, static_cast<std::uint64_t>(kThreads * kEach));
  EXPECT_EQ(counts.helius_success_count, 0u) << "reset, and not advanced since";
  FEE_STATS.reset();
  EXPECT_EQ(FEE_STATS.read().total_trades_calculated, 0u);
}

}  // namespace
}  // namespace quorvel::fees
