/*
 * Computes the fee breakdown of a buy or a sell, by swap simulation where possible and by
 * arithmetic where not. The FeeCalculator methods pass a copy of themselves to calculate_buy or
 * calculate_sell, which clamp the slippage, run the simulation and build a breakdown from it. A
 * missing token account leads to the local estimate, and other errors are returned to the caller.
 * FEE_STATS records simulated and estimated answers, but not returned errors.
 */
#include "fees/fees.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "fees/fee_stats.hpp"
#include "log/log.hpp"
#include "utils/console_line.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::fees {
namespace {

using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::trading::fees"};

constexpr double kMaxSlippagePercentage = 50.0;
constexpr double kBpsPerPercent = 100.0;

// What the swap simulation answers when the simulation wallet holds no
// account of the token: expected, and priced by the estimate instead.
bool is_account_missing(std::string_view error) {
  // Matches the text anywhere in the error, case-sensitively, so rewording either marker would
  // turn the expected fallback into a returned failure.
  return error.find("SIMULATION_ACCOUNT_NOT_FOUND") != std::string_view::npos ||
         error.find("AccountNotFound") != std::string_view::npos;
}

// The one difference between a buy and a sell's breakdown from a
// simulation: what goes in and what its SOL value is.
records::FeeBreakdown simulated_breakdown(double input, double gross, const swap::SwapSimulationResult& sim) {
  records::FeeBreakdown b;
  b.input_amount_sol = input;
  b.gross_amount_sol = gross;
  b.quorvel_platform_fee_sol = records::kPlatformFeeRate * gross;
  b.priority_fee_sol = sim.priority_fee_sol;
  b.network_fee_sol = sim.network_fee_sol;
  b.slippage_impact_sol = sim.slippage_impact_sol;
  // Slippage impact is reported beside the fees but is not part of the total, so the net amount is
  // not reduced by it: gross 0.5 with fees of 0.003 nets 0.497.
  b.total_fees_sol = b.quorvel_platform_fee_sol + b.priority_fee_sol + b.network_fee_sol;
  b.net_amount_sol = gross - b.total_fees_sol;
  b.effective_price = sim.effective_price;
  return b;
}

ClampedSlippage clamp_and_warn(double slippage_percentage, const char* warning_prefix) {
  const ClampedSlippage used = clamp_slippage_percentage(slippage_percentage);
  // NaN is reported as clamped as well. A request for 75 % is logged and goes on as 50 %, or 5000
  // bps; a value already in range passes silently.
  if (std::isnan(slippage_percentage) || used.percentage != slippage_percentage) {
    kLog.warn("⚠️ {}SLIPPAGE CLAMPED - Original: {}%, Used: {}% (max 50%)", warning_prefix,
              plain_number(slippage_percentage), plain_number(used.percentage));
  }
  return used;
}

void report_pipeline_failure(const char* tag, const std::string& error) {
  const std::string line = fmt::format("❌❌❌ [{}] simulate_swap_transaction FAILED: {}", tag, error);
  // The finished line goes in as an argument, so braces inside the error text are not taken for
  // format fields.
  kLog.error("{}", line);
  utils::print_console_line(line);
}

runtime::Task<runtime::Result<FeeCalculation>> calculate_buy(FeeCalculator calculator, std::string token_mint, double amount_sol,
                                                    double slippage_percentage) {
  using Outcome = runtime::Result<FeeCalculation>;
  const ClampedSlippage slippage = clamp_and_warn(slippage_percentage, "");
  kLog.info("🚀 HELIUS SIMULATION - Starting complete fee calculation for {:.6f} SOL ({}% slippage, {} bps)",
            amount_sol, plain_number(slippage.percentage), slippage.bps);
  runtime::Result<swap::SwapSimulationResult> sim = co_await calculator.dynamic_fee_calculator.simulate_swap_transaction(
      std::string(SOL_MINT), std::move(token_mint), amount_sol, slippage.bps);
  if (sim.ok()) {
    kLog.info("✅ HELIUS SIMULATION SUCCESS - Complete fee breakdown received");
    const records::FeeBreakdown breakdown = simulated_breakdown(amount_sol, amount_sol, *sim);
    // The simulation is read for the breakdown and the counters before it is moved into the result
    // below.
    FEE_STATS.count_calculation(sim->network_fee_sol, sim->priority_fee_sol);
    kLog.info("💰 HELIUS COMPLETE - Total fees: {:.9f} SOL, Net amount: {:.9f} SOL", breakdown.total_fees_sol,
              breakdown.net_amount_sol);
    co_return FeeCalculation{breakdown, std::move(sim).value()};
  }
  if (is_account_missing(sim.error())) {
    kLog.warn("⚠️ [EXPECTED-SIMULATION-LIMITATION] AccountNotFound for BUY - using fallback estimates");
    // No token price is known here, so 0.0 is passed; it affects only the effective price, which
    // becomes 0. The slippage is the clamped one, not the caller's.
    const records::FeeBreakdown estimate = calculator.estimate_buy_fees(amount_sol, 0.0, slippage.percentage);
    FEE_STATS.count_estimate(estimate.total_fees_sol);
    co_return FeeCalculation{estimate, std::nullopt};
  }
  // This path leaves the counters untouched and gives no estimate, since an unexpected error
  // should not pass for a priced trade.
  report_pipeline_failure("JUPITER-SIMULATION-ERROR", sim.error());
  co_return Outcome::failure("❌ SIMULATION PIPELINE FAILED: " + sim.error());
}

runtime::Task<runtime::Result<FeeCalculation>> calculate_sell(FeeCalculator calculator, std::string token_mint,
                                                     double token_amount, double slippage_percentage,
                                                     std::optional<double> token_price) {
  using Outcome = runtime::Result<FeeCalculation>;
  const ClampedSlippage slippage = clamp_and_warn(slippage_percentage, "SELL ");
  kLog.info("🚀 HELIUS SELL SIMULATION - Starting for {:.6f} tokens ({}% slippage, {} bps)", token_amount,
            plain_number(slippage.percentage), slippage.bps);
  runtime::Result<swap::SwapSimulationResult> sim = co_await calculator.dynamic_fee_calculator.simulate_swap_transaction(
      std::move(token_mint), std::string(SOL_MINT), token_amount, slippage.bps);
  if (sim.ok()) {
    kLog.info("✅ HELIUS SELL SIMULATION SUCCESS");
    // For a sell the input is the token amount and the gross is the simulation's out_amount, the
    // SOL side of the swap.
    const records::FeeBreakdown breakdown = simulated_breakdown(token_amount, sim->out_amount, *sim);
    FEE_STATS.count_calculation(sim->network_fee_sol, sim->priority_fee_sol);
    kLog.info("💰 HELIUS SELL COMPLETE - Net SOL: {:.9f}", breakdown.net_amount_sol);
    co_return FeeCalculation{breakdown, std::move(sim).value()};
  }
  if (is_account_missing(sim.error())) {
    kLog.warn("⚠️ [EXPECTED-SIMULATION-LIMITATION] AccountNotFound for SELL - using fallback estimates");
    kLog.warn("  → This is normal: test wallet doesn't own tokens in simulation mode");
    kLog.warn("  → Using calculated fee estimates instead of real simulation");
    // Without a token price the gross is 0, so the total is just priority plus network fee and the
    // net is minus that sum. The clamped slippage is passed explicitly, so kDefaultSellFactor is
    // not used on this path.
    const records::FeeBreakdown estimate =
        calculator.estimate_sell_fees(token_amount, token_price.value_or(0.0), slippage.percentage);
    FEE_STATS.count_estimate(estimate.total_fees_sol);
    co_return FeeCalculation{estimate, std::nullopt};
  }
  report_pipeline_failure("JUPITER-SELL-SIMULATION-ERROR", sim.error());
  co_return Outcome::failure("❌ SELL SIMULATION PIPELINE FAILED: " + sim.error());
}

}  // namespace

ClampedSlippage clamp_slippage_percentage(double slippage_percentage) {
  // NaN has to leave first: it would pass through the max and min below unchanged, and converting
  // it to an integer is undefined.
  if (std::isnan(slippage_percentage)) return {};
  const double used = std::min(std::max(slippage_percentage, 0.0), kMaxSlippagePercentage);
  // The range of 0 to 50 keeps the basis points within 0 to 5000. Fractions are cut off, so 0.125
  // % becomes 12 bps while the percentage itself stays 0.125.
  return {used, static_cast<std::uint32_t>(used * kBpsPerPercent)};
}

records::FeeBreakdown estimate_buy_fees_from_settings(double amount_sol, double token_price, double priority_fee_sol,
                                             double network_fee_sol, double slippage_percentage) {
  records::FeeBreakdown b;
  b.input_amount_sol = amount_sol;
  b.gross_amount_sol = amount_sol;
  b.quorvel_platform_fee_sol = records::kPlatformFeeRate * amount_sol;
  b.priority_fee_sol = priority_fee_sol;
  b.network_fee_sol = network_fee_sol;
  // Floating-point sums depend on their grouping; adding these in another order may change the
  // last digits of the total.
  b.total_fees_sol = (b.quorvel_platform_fee_sol + priority_fee_sol) + network_fee_sol;
  b.net_amount_sol = amount_sol - b.total_fees_sol;
  // The price is raised by the fees' share of the amount: fees of 0.01 on 1 SOL at price 2 give
  // 2.02. With non-negative fees, a positive net also means amount_sol is not 0, so the division
  // is sound.
  b.effective_price =
      b.net_amount_sol > 0 && token_price > 0 ? (b.total_fees_sol / amount_sol + 1.0) * token_price : 0.0;
  // Taken on what is left after fees, so it needs net_amount_sol first: 2 % of a net 0.99 is
  // 0.0198.
  b.slippage_impact_sol = slippage_percentage / 100.0 * b.net_amount_sol;
  return b;
}

records::FeeBreakdown FeeCalculator::estimate_buy_fees(double amount_sol, double token_price,
                                              std::optional<double> slippage) const {
  return estimate_buy_fees_from_settings(amount_sol, token_price, priority_fee_sol, network_fee_sol,
                                         slippage.value_or(slippage_percentage));
}

records::FeeBreakdown FeeCalculator::estimate_sell_fees(double token_amount, double token_price,
                                               std::optional<double> slippage) const {
  // A given slippage is used without clamping, so the caller must keep it in range. At 2 % the
  // factor is 0.98: 100 tokens at 0.5 SOL give a gross of 49 and a slippage impact of 1.
  const double factor = slippage ? 1.0 - *slippage / 100.0 : kDefaultSellFactor;
  records::FeeBreakdown b;
  b.input_amount_sol = 0.0;
  b.gross_amount_sol = factor * token_price * token_amount;
  b.quorvel_platform_fee_sol = records::kPlatformFeeRate * b.gross_amount_sol;
  b.priority_fee_sol = priority_fee_sol;
  b.network_fee_sol = network_fee_sol;
  b.total_fees_sol = network_fee_sol + (priority_fee_sol + b.quorvel_platform_fee_sol);
  b.slippage_impact_sol = token_price * token_amount - b.gross_amount_sol;
  b.net_amount_sol = b.gross_amount_sol - b.total_fees_sol;
  // Unlike a buy's, this price is net of fees, the SOL received per token; the guard gives 0 when
  // no tokens are sold.
  b.effective_price = token_amount > 0 ? b.net_amount_sol / token_amount : 0.0;
  return b;
}

runtime::Task<runtime::Result<FeeCalculation>> FeeCalculator::calculate_buy_fees_with_helius(std::string token_mint,
                                                                                    double amount_sol,
                                                                                    double slippage_percentage) const {
  // This method is not a coroutine itself: *this is copied into the task's parameters before it
  // returns, so the calculator may be destroyed while the task is still pending. A coroutine
  // member would hold only a pointer to it.
  return calculate_buy(*this, std::move(token_mint), amount_sol, slippage_percentage);
}

runtime::Task<runtime::Result<FeeCalculation>> FeeCalculator::calculate_sell_fees_with_helius(
    std::string token_mint, double token_amount, double slippage_percentage, std::optional<double> token_price) const {
  // Copies the calculator for the same reason as the buy; token_price matters only if the sell
  // falls back to the estimate.
  return calculate_sell(*this, std::move(token_mint), token_amount, slippage_percentage, token_price);
}

}  // namespace quorvel::fees
