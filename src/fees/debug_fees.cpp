/*
 * Builds a JSON report that sets three prices of one buy next to each other.
 * debug_fee_calculations makes a calculator from fixed settings, reads its current fees once, then
 * adds the simulated, estimated and hand-made figures, each shaped by a small helper. The same
 * current fees feed both "dynamic_fees" and the hand calculation, so those two parts agree. The
 * look-up statistics are copied last, so whatever the awaited simulation adds to them is already
 * in.
 */
#include "fees/debug_fees.hpp"

#include <utility>

#include "fees/dynamic_fee_records.hpp"
#include "fees/fee_report.hpp"
#include "fees/fees.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::commands::debug_fees"};

// The report compares against fixed settings, never the stored ones.
constexpr double kPriorityFeeSol = kFallbackPriorityFeeSol;
constexpr double kNetworkFeeSol = kFallbackNetworkFeeSol;
// The simulation and the estimate get this same value, so a gap between their figures does not
// come from different slippage settings.
constexpr double kSlippagePercentage = 1.0;
// Only shown in the report; by_hand does not add it to the total.
constexpr double kPumpApiPercentage = 0.5;

json simulated(const fees::FeeCalculation& calculation) {
  json report = fee_report::priced_amounts(calculation.breakdown);
  report["effective_price"] = calculation.breakdown.effective_price;
  report["swap_details"] = fee_report::swap_details(calculation.simulation);
  return report;
}

// Has no "swap_details", as an estimate comes without a simulation to describe.
json estimated(const records::FeeBreakdown& estimate) {
  json report = fee_report::priced_amounts(estimate);
  report["effective_price"] = estimate.effective_price;
  return report;
}

// The platform fee grows with the amount while the other two are flat, so small buys pay a larger
// share. If the rate were 0.01 and the flat fees 0.001 and 0.000005 SOL, a buy of 1 SOL would pay
// 0.011005, or 1.1005 percent, and one of 0.1 SOL would pay 0.002005, or 2.005 percent. amount_sol
// must not be 0, because the percentage divides by it.
json by_hand(double amount_sol, const fees::NetworkAndPriorityFees& fees) {
  const double platform = amount_sol * records::kPlatformFeeRate;
  const double total = (fees.priority_fee_sol + platform) + fees.network_fee_sol;
  return {{"quorvel_platform_fee_sol", platform},
          {"priority_fee_sol", fees.priority_fee_sol},
          {"network_fee_sol", fees.network_fee_sol},
          {"total_fees_sol", total},
          {"pump_api_percentage", kPumpApiPercentage},
          {"expected_fee_percentage", total / amount_sol * 100.0}};
}

// Covers the priority-fee counters and cache hits; the network-fee figures and the latency are
// left out.
json lookup_stats(const DynamicFeeStats& stats) {
  return {{"priority_fee_requests", stats.priority_fee_requests},
          {"priority_fee_successes", stats.priority_fee_successes},
          {"priority_fee_failures", stats.priority_fee_failures},
          {"avg_priority_fee_sol", stats.avg_priority_fee_sol},
          {"last_priority_fee", stats.last_priority_fee},
          {"cache_hits", stats.cache_hits}};
}

}  // namespace

runtime::Task<json> debug_fee_calculations(std::string mint, double amount_sol, double token_price) {
  kLog.info("🔍 [DEBUG-FEES] Testing fee calculations for {} SOL", utils::plain_number(amount_sol));
  const fees::FeeCalculator calculator{fees::DynamicFeeCalculator(), kPriorityFeeSol, kNetworkFeeSol,
                                          kSlippagePercentage};
  const fees::NetworkAndPriorityFees current = calculator.get_current_fees();

  // mint is copied into the report here, before the simulation call below moves it away.
  json report{{"test_parameters",
               {{"mint", mint}, {"amount_sol", amount_sol}, {"token_price", token_price},
                {"slippage_pct", kSlippagePercentage}}},
              {"config_used",
               {{"priority_fee_sol", kPriorityFeeSol},
                {"network_fee_sol", kNetworkFeeSol},
                {"slippage_percentage", kSlippagePercentage}}},
              {"dynamic_fees",
               {{"priority_fee_sol", current.priority_fee_sol},
                {"network_fee_sol", current.network_fee_sol},
                {"source", fee_report::is_fallback_pair(current) ? "fallback" : "api"}}}};

  const runtime::Result<fees::FeeCalculation> calculation =
      co_await calculator.calculate_buy_fees_with_helius(std::move(mint), amount_sol, kSlippagePercentage);
  if (calculation.ok()) {
    kLog.info("✅ Helius simulation fees calculated successfully");
    report["helius_calculation"] = simulated(*calculation);
  } else {
    kLog.warn("⚠️ Helius simulation failed: {}", calculation.error());
    report["helius_calculation"] = nullptr;
  }
  // Apart from "test_parameters", token_price is used only here; the simulation is given just the
  // mint, the amount and the slippage.
  report["fallback_calculation"] = estimated(calculator.estimate_buy_fees(amount_sol, token_price, kSlippagePercentage));
  report["manual_calculation"] = by_hand(amount_sol, current);
  report["dynamic_fee_stats"] = lookup_stats(get_dynamic_fee_stats_snapshot());
  co_return report;
}

}  // namespace quorvel::fees
