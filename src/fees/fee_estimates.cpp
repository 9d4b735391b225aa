/*
 * Works out trade fees, a breakeven price, a minimum spend and a fee comparison from the stored
 * fee settings. calculate_trade_fees leaves the sums to a FeeCalculator built from those settings,
 * while the other functions read the settings and do their own arithmetic. Each awaits the
 * settings once per call and keeps no state between calls.
 */
#include "fees/fee_estimates.hpp"

#include "fees/dynamic_fees.hpp"
#include "fees/fee_report.hpp"
#include "fees/fees.hpp"
#include "fees/trading_fees.hpp"
#include "log/log.hpp"
#include "swap/sell_token_amount.hpp"

namespace quorvel::fees {
namespace {

using nlohmann::json;
using fees::kFallbackNetworkFeeSol;
using fees::kFallbackPriorityFeeSol;

const logging::Logger kLog{"quorvel_v2_lib::commands::trading_fees"};

using fees::kDefaultSellFactor;
using records::kPlatformFeeRate;

// The platform fee on top of the wanted amount.
constexpr double kMinimumBuyFactor = 1.005;
// Five raises of 1 % compound to about 1.051, so the breakeven price ends at most some 5.1 % above
// its first estimate.
constexpr double kBreakevenStep = 1.01;
constexpr int kBreakevenSteps = 5;

json fallback_fees() {
  return {{"priority_fee_sol", kFallbackPriorityFeeSol},
          {"network_fee_sol", kFallbackNetworkFeeSol},
          {"total_fallback_fees_sol", kFallbackPriorityFeeSol + kFallbackNetworkFeeSol}};
}

}  // namespace

runtime::Task<records::FeeBreakdown> calculate_trade_fees(double amount_sol, double token_price, bool is_buy,
                                                          std::optional<double> estimated_slippage) {
  const fees::FeeCalculator calculator = co_await fee_calculator_from_settings();
  if (is_buy) co_return calculator.estimate_buy_fees(amount_sol, token_price, estimated_slippage);
  const double tokens = swap::sell_token_amount(amount_sol, token_price);
  // No slippage is passed on, so kDefaultSellFactor applies and estimated_slippage has no effect
  // on a sell.
  co_return calculator.estimate_sell_fees(tokens, token_price);
}

runtime::Task<double> calculate_breakeven_price(double buy_price, double buy_amount_sol) {
  const config::TradingFees fees = co_await get_fee_settings();
  const double p = fees.priority_fee_sol;
  const double n = fees.network_fee_sol;
  // The first estimate covers one platform fee and one p + n; the sell factor and the second
  // platform fee enter in the loop. For 1 SOL at price 2 with fees of 0.01 in all it is 2.02.
  double price = ((buy_amount_sol * kPlatformFeeRate + p + n) / buy_amount_sol + 1.0) * buy_price;
  const double tokens = buy_amount_sol / buy_price;
  for (int step = 0; step < kBreakevenSteps; ++step) {
    const double gross = kDefaultSellFactor * price * tokens;
    // Platform fee on both sides.
    const double costs = kPlatformFeeRate * gross * 2.0 + p + n;
    // An amount of 0 makes gross NaN, which fails this test at each step, so the step limit is
    // what ends the loop.
    if (gross - costs >= buy_amount_sol) break;
    price *= kBreakevenStep;
  }
  co_return price;
}

runtime::Task<double> calculate_minimum_buy_amount(double desired_net_sol) {
  const config::TradingFees fees = co_await get_fee_settings();
  // At 2 % slippage the factor is 0.02 + 1.005 = 1.025, so a wanted 1 SOL with 0.000055 SOL of
  // fixed fees needs 1.025055 SOL.
  const double factor = fees.slippage_percentage / 100.0 + kMinimumBuyFactor;
  co_return (fees.network_fee_sol + fees.priority_fee_sol) + desired_net_sol * factor;
}

runtime::Task<runtime::Result<json>> get_dynamic_fees() {
  const config::TradingFees fees = co_await get_fee_settings();
  if (!configured_helius_rpc_url()) co_return runtime::Result<json>::failure(kHeliusUrlMissing);
  const double p = fees.priority_fee_sol;
  const double n = fees.network_fee_sol;
  // This answer is a successful Result whose JSON says success false, so a caller has to check
  // both; a missing URL is a failed Result instead.
  if (fee_report::is_fallback_pair({p, n})) {
    kLog.warn("⚠️ DYNAMIC FEES - API returned fallback values");
    co_return json{{"success", false},
                   {"error", "API returned fallback values"},
                   {"fallback_used", true},
                   {"fallback_fees", fallback_fees()}};
  }
  // A saving is the fallback less the fee in force, negative when that fee is higher: a priority
  // fee of 0.00002 saves 0.00003, one of 0.00008 gives -0.00003.
  co_return json{{"success", true},
                 {"dynamic_fees", {{"priority_fee_sol", p}, {"network_fee_sol", n}, {"total_dynamic_fees_sol", p + n}}},
                 {"fallback_fees", fallback_fees()},
                 {"savings",
                  {{"priority_fee_savings_sol", kFallbackPriorityFeeSol - p},
                   {"network_fee_savings_sol", kFallbackNetworkFeeSol - n},
                   {"total_savings_sol", (kFallbackPriorityFeeSol + kFallbackNetworkFeeSol) - (p + n)}}}};
}

}  // namespace quorvel::fees
