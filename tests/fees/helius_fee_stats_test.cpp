/*
 * Pins how raw fee look-up counters become reported statistics: whole micro-SOL totals are divided
 * by a million, averages and the success rate are taken per calculated trade, and the result is
 * written as JSON. Each test fills a FeeLookupCounts, converts it with from_counts, then checks
 * the fields or the exact to_json text.
 */
#include "fees/helius_fee_stats.hpp"

#include <gtest/gtest.h>

namespace quorvel::fees {
namespace {

TEST(HeliusFeeStats, TotalsBecomeSolAndRatesPerCalculatedTrade) {
  FeeLookupCounts c;
  c.total_trades_calculated = 4;
  c.helius_success_count = 3;
  c.helius_failure_count = 1;
  c.fallback_count = 1;
  c.helius_total_fees_micro_sol = 2000;
  c.fallback_total_fees_micro_sol = 500;
  // 2000 micro-SOL is 0.002 SOL, and 2000 + 500 gives 0.0025 for all sources. Three successes over
  // four trades give 75.0, so the rate is a percentage, not a fraction.
  const HeliusFeeStats s = HeliusFeeStats::from_counts(c);
  EXPECT_EQ(s.helius_success_rate, 75.0);
  EXPECT_DOUBLE_EQ(s.helius_total_fees_sol, 0.002);
  EXPECT_DOUBLE_EQ(s.total_fees_all_sources, 0.0025);
  // The comparison is on text, so member order is part of the contract, and so is the ".0" on
  // whole doubles while counts stay integers.
  EXPECT_EQ(s.to_json(),
            R"({"helius_success_count":3,"helius_failure_count":1,"helius_total_fees_sol":0.002,)"
            R"("helius_avg_response_time_ms":0.0,"fallback_count":1,"fallback_total_fees_sol":0.0005,)"
            R"("total_priority_fees_sol":0.0,"avg_priority_fee_sol":0.0,"total_network_fees_sol":0.0,)"
            R"("total_simulation_fees_sol":0.0,"avg_simulation_fee_sol":0.0,"total_trades_calculated":4,)"
            R"("total_fees_all_sources":0.0025,"helius_success_rate":75.0})");
}

TEST(HeliusFeeStats, AveragesOverCalculatedTrades) {
  FeeLookupCounts c;
  c.total_trades_calculated = 2;
  c.total_priority_fees_micro_sol = 300;
  c.total_simulation_fees_micro_sol = 100;
  const HeliusFeeStats s = HeliusFeeStats::from_counts(c);
  // 300 micro-SOL over 2 trades is 150, or 0.00015 SOL; 100 over 2 is 50, or 0.00005 SOL.
  EXPECT_DOUBLE_EQ(s.avg_priority_fee_sol, 0.00015);
  EXPECT_DOUBLE_EQ(s.avg_simulation_fee_sol, 0.00005);
  EXPECT_EQ(s.helius_success_rate, 0.0);
}

TEST(HeliusFeeStats, BeforeAnyCalculationEverythingIsZero) {
  FeeLookupCounts c;
  c.total_priority_fees_micro_sol = 300;  // nothing to divide by
  // With no trades the divisor is zero, so the averages have to be set to 0.0 instead of becoming
  // infinity or NaN.
  const HeliusFeeStats s = HeliusFeeStats::from_counts(c);
  EXPECT_EQ(s.avg_priority_fee_sol, 0.0);
  EXPECT_EQ(s.avg_simulation_fee_sol, 0.0);
  EXPECT_EQ(s.helius_success_rate, 0.0);
  EXPECT_EQ(HeliusFeeStats::from_counts({}).to_json(),
            R"({"helius_success_count":0,"helius_failure_count":0,"helius_total_fees_sol":0.0,)"
            R"("helius_avg_response_time_ms":0.0,"fallback_count":0,"fallback_total_fees_sol":0.0,)"
            R"("total_priority_fees_sol":0.0,"avg_priority_fee_sol":0.0,"total_network_fees_sol":0.0,)"
            R"("total_simulation_fees_sol":0.0,"avg_simulation_fee_sol":0.0,"total_trades_calculated":0,)"
            R"("total_fees_all_sources":0.0,"helius_success_rate":0.0})");
}

}  // namespace
}  // namespace quorvel::fees
