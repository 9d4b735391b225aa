/*
 * Turns fee breakdowns, lookup counters and swap simulations into percentages and JSON for
 * reports. The functions are stateless and build on one another: priced_amounts extends fee_parts
 * and adds fee_percentage, and lookup_success_rate divides by total_lookups.
 */
#include "fees/fee_report.hpp"

namespace quorvel::fees::fee_report {

using nlohmann::json;

double fee_percentage(const records::FeeBreakdown& breakdown) {
  // Written as a negated comparison so that NaN takes this exit too, along with zero and negative
  // inputs.
  if (!(breakdown.input_amount_sol > 0)) return 0.0;
  return breakdown.total_fees_sol / breakdown.input_amount_sol * 100.0;
}

std::uint64_t total_lookups(const fees::DynamicFeeStats& stats) {
  return stats.priority_fee_requests + stats.network_fee_requests;
}

double lookup_success_rate(const fees::DynamicFeeStats& stats) {
  const std::uint64_t requests = total_lookups(stats);
  if (requests == 0) return 0.0;
  const std::uint64_t successes = stats.priority_fee_successes + stats.network_fee_successes;
  // Both counts become doubles before the division, as integer division would cut 3 of 4 down to 0
  // instead of giving 75.
  return static_cast<double>(successes) / static_cast<double>(requests) * 100.0;
}

bool is_fallback_pair(const fees::NetworkAndPriorityFees& fees) {
  // Exact comparison works for fees that are unaltered copies of the constants; a value off by one
  // bit counts as a real fee.
  return fees.priority_fee_sol == fees::kFallbackPriorityFeeSol &&
         fees.network_fee_sol == fees::kFallbackNetworkFeeSol;
}

json swap_details(const std::optional<swap::SwapSimulationResult>& simulation) {
  // Both branches have to be json, hence the explicit null value.
  return simulation ? simulation->to_json() : json(nullptr);
}

json fee_parts(const records::FeeBreakdown& breakdown) {
  return {{"quorvel_platform_fee_sol", breakdown.quorvel_platform_fee_sol},
          {"priority_fee_sol", breakdown.priority_fee_sol},
          {"network_fee_sol", breakdown.network_fee_sol},
          {"slippage_impact_sol", breakdown.slippage_impact_sol},
          {"total_fees_sol", breakdown.total_fees_sol}};
}

json priced_amounts(const records::FeeBreakdown& breakdown) {
  json report = fee_parts(breakdown);
  report["gross_amount_sol"] = breakdown.gross_amount_sol;
  report["net_amount_sol"] = breakdown.net_amount_sol;
  report["fee_percentage"] = fee_percentage(breakdown);
  return report;
}

}  // namespace quorvel::fees::fee_report
