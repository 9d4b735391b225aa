/*
 * Prices one tiny fixed buy and reports the outcome beside a baseline worked out by hand from the
 * same settings. The calculator is built from constants, its simulation is tried first, and on
 * failure its local estimate takes over, so a report comes out either way. The report then sets
 * the priced total against the platform fee plus the priority and network fees.
 */
#include "fees/quick_fee_test.hpp"

#include <optional>
#include <string>

#include "fees/fee_report.hpp"
#include "fees/fees.hpp"
#include "log/log.hpp"
#include "runtime/result.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;
using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::commands::quick_fee_test"};

constexpr double kAmountSol = 0.00001;
constexpr double kTokenPrice = 0.000001;
constexpr const char* kMint = "11111111111111111111111111111112";
constexpr double kPriorityFeeSol = kFallbackPriorityFeeSol;
constexpr double kNetworkFeeSol = kFallbackNetworkFeeSol;
constexpr double kSlippagePercentage = 1.0;
// Only shown in the report. The fee amount is worked out from records::kPlatformFeeRate, so the
// two have to change together.
constexpr double kPumpFeePercentage = 0.5;
constexpr double kReasonableFeePercentage = 10.0;

}  // namespace

runtime::Task<json> quick_fee_test() {
  kLog.info("🔍 [QUICK-FEE-TEST] Testing corrected fee system...");
  const fees::FeeCalculator calculator{fees::DynamicFeeCalculator(), kPriorityFeeSol, kNetworkFeeSol,
                                          kSlippagePercentage};
  const fees::NetworkAndPriorityFees current = calculator.get_current_fees();

  const runtime::Result<fees::FeeCalculation> calculated =
      co_await calculator.calculate_buy_fees_with_helius(kMint, kAmountSol, kSlippagePercentage);
  fees::FeeCalculation priced;
  // The estimate fills only the breakdown. The simulation then stays empty, and swap_details is
  // made from that empty value.
  if (calculated.ok()) {
    priced = *calculated;
  } else {
    kLog.warn("⚠️ Helius simulation failed, using fallback: {}", calculated.error());
    priced.breakdown = calculator.estimate_buy_fees(kAmountSol, 0.0, kSlippagePercentage);
  }
  const records::FeeBreakdown& b = priced.breakdown;

  const double pump_fee = kAmountSol * records::kPlatformFeeRate;
  // Slippage is left out here, so the baseline holds only the fees that are known before any
  // quote.
  const double baseline = (current.priority_fee_sol + pump_fee) + current.network_fee_sol;
  // The amount is a constant above 0, so the division is defined. On so small a trade fixed fees
  // weigh heavily: a baseline of 0.000001 SOL would already be 10 % of it.
  const double baseline_percentage = baseline / kAmountSol * 100.0;
  const double fee_percentage = fee_report::fee_percentage(b);

  // Completed before the report is built, because the report takes it over by move.
  json simulation = fee_report::priced_amounts(b);
  simulation["swap_details"] = fee_report::swap_details(priced.simulation);
  // In the analysis, a breakdown without a positive input counts as reasonable, since it has no
  // meaningful percentage; otherwise the fees must stay below 10 %. The difference is positive
  // when the priced fees exceed the baseline.
  json report{
      {"test_scenario",
       {{"amount_sol", kAmountSol},
        {"token_price", kTokenPrice},
        {"expected_pump_fee_sol", pump_fee},
        {"expected_pump_fee_percentage", kPumpFeePercentage}}},
      {"dynamic_fees",
       {{"priority_fee_sol", current.priority_fee_sol},
        {"network_fee_sol", current.network_fee_sol},
        {"total_dynamic", current.priority_fee_sol + current.network_fee_sol},
        {"is_fallback", fee_report::is_fallback_pair(current)}}},
      {"helius_simulation", std::move(simulation)},
      {"expected_calculation",
       {{"quorvel_platform_fee_sol", pump_fee},
        {"priority_fee_sol", current.priority_fee_sol},
        {"network_fee_sol", current.network_fee_sol},
        {"baseline_total_sol", baseline},
        {"baseline_percentage", baseline_percentage}}},
      {"analysis",
       {{"fees_seem_reasonable", !(b.input_amount_sol > 0) || fee_percentage < kReasonableFeePercentage},
        {"helius_vs_expected_diff", b.total_fees_sol - baseline},
        {"using_dynamic_fees", !fee_report::is_fallback_pair(current)}}}};

  kLog.info("✅ [QUICK-FEE-TEST] Test completed");
  kLog.info("💰 Total fees: {} SOL ({}%)", plain_number(b.total_fees_sol), plain_number(fee_percentage));
  kLog.info("🧮 Expected baseline: {} SOL ({}%)", plain_number(baseline), plain_number(baseline_percentage));
  co_return report;
}

}  // namespace quorvel::fees
