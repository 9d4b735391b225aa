/*
 * Turns one reading of the fee lookup counters into statistics in SOL and writes them as JSON.
 * HeliusFeeStats::from_counts copies the counts, scales the totals from millionths of a SOL and
 * derives the sums, averages and success rate. The result is a plain value that does not follow
 * the counters afterwards. Writing goes through one list of fields that ties each JSON key to its
 * member, so a new statistic needs an entry there as well as a line in from_counts.
 */
#include "fees/helius_fee_stats.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::fees {

namespace json = utils::json;

namespace {

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The keys are separate texts: renaming a member leaves the JSON unchanged.
const auto& stats_form() {
  using S = HeliusFeeStats;
  static const auto form = json::record<S>(
      "HeliusFeeStats",
      json::required("helius_success_count", &S::helius_success_count),
      json::required("helius_failure_count", &S::helius_failure_count),
      json::required("helius_total_fees_sol", &S::helius_total_fees_sol),
      json::required("helius_avg_response_time_ms", &S::helius_avg_response_time_ms),
      json::required("fallback_count", &S::fallback_count),
      json::required("fallback_total_fees_sol", &S::fallback_total_fees_sol),
      json::required("total_priority_fees_sol", &S::total_priority_fees_sol),
      json::required("avg_priority_fee_sol", &S::avg_priority_fee_sol),
      json::required("total_network_fees_sol", &S::total_network_fees_sol),
      json::required("total_simulation_fees_sol", &S::total_simulation_fees_sol),
      json::required("avg_simulation_fee_sol", &S::avg_simulation_fee_sol),
      json::required("total_trades_calculated", &S::total_trades_calculated),
      json::required("total_fees_all_sources", &S::total_fees_all_sources),
      json::required("helius_success_rate", &S::helius_success_rate));
  return form;
}

// For example, 2,500 millionths become 0.0025 SOL.
double sol_of_micro(std::uint64_t micro_sol) { return static_cast<double>(micro_sol) / 1'000'000.0; }

}  // namespace

void write_json(json::Writer& w, const HeliusFeeStats& stats) { stats_form().write(w, stats); }

HeliusFeeStats HeliusFeeStats::from_counts(const FeeLookupCounts& c) {
  HeliusFeeStats s;
  s.helius_success_count = c.helius_success_count;
  s.helius_failure_count = c.helius_failure_count;
  s.helius_total_fees_sol = sol_of_micro(c.helius_total_fees_micro_sol);
  s.fallback_count = c.fallback_count;
  s.fallback_total_fees_sol = sol_of_micro(c.fallback_total_fees_micro_sol);
  s.total_priority_fees_sol = sol_of_micro(c.total_priority_fees_micro_sol);
  s.total_network_fees_sol = sol_of_micro(c.total_network_fees_micro_sol);
  s.total_simulation_fees_sol = sol_of_micro(c.total_simulation_fees_micro_sol);
  s.total_trades_calculated = c.total_trades_calculated;
  s.total_fees_all_sources = s.helius_total_fees_sol + s.fallback_total_fees_sol;
  // Without a calculated trade the averages and the rate keep their initial 0 instead of dividing
  // by zero.
  if (c.total_trades_calculated > 0) {
    // As a double, so that the success rate is not an integer division: 3 successes in 4 trades
    // give 3 / 4.0 * 100 = 75.
    const double trades = c.total_trades_calculated;
    s.avg_priority_fee_sol = s.total_priority_fees_sol / trades;
    s.avg_simulation_fee_sol = s.total_simulation_fees_sol / trades;
    s.helius_success_rate = c.helius_success_count / trades * 100.0;
  }
  return s;
}

std::string HeliusFeeStats::to_json() const { return json::to_text(*this); }

}  // namespace quorvel::fees
