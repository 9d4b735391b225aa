// Fees: network and priority fee estimates, swap and transaction simulations, fee reports.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fees/dynamic_fees.hpp"
#include "records/fee_breakdown.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/swap_simulation_result.hpp"

namespace quorvel::fees {

// The share of a sell's value that an estimate without a slippage keeps.
inline constexpr double kDefaultSellFactor = 0.99;

// A slippage percentage held to 0..50 (NaN is 0), and in basis points,
// truncated.
struct ClampedSlippage {
  double percentage = 0.0;
  std::uint32_t bps = 0;
};

ClampedSlippage clamp_slippage_percentage(double slippage_percentage);

// A buy's fees from the fee settings alone: the platform's 0.5 %, the
// priority and network fees, and the slippage on what is left.
records::FeeBreakdown estimate_buy_fees_from_settings(double amount_sol, double token_price, double priority_fee_sol,
                                             double network_fee_sol, double slippage_percentage);

// The priced fees of one trade, with the simulation that priced them; none
// when the breakdown is an estimate.
struct FeeCalculation {
  records::FeeBreakdown breakdown;
  std::optional<swap::SwapSimulationResult> simulation;
};

// Prices one buy (SOL into a token) or one sell (a token into SOL). Built by
// each user for its own calls; the calculations work on a copy, so the
// calculator may go before they end.
struct FeeCalculator {
  DynamicFeeCalculator dynamic_fee_calculator;
  double priority_fee_sol = kFallbackPriorityFeeSol;
  double network_fee_sol = kFallbackNetworkFeeSol;
  double slippage_percentage = 1.0;

  NetworkAndPriorityFees get_current_fees() const { return {priority_fee_sol, network_fee_sol}; }

  // Fees from the settings alone, no request. Without a slippage a buy uses
  // the calculator's and a sell keeps 99 % of its value.
  records::FeeBreakdown estimate_buy_fees(double amount_sol, double token_price,
                                 std::optional<double> slippage_percentage = std::nullopt) const;
  // input_amount_sol is 0: a sell puts in tokens, not SOL.
  records::FeeBreakdown estimate_sell_fees(double token_amount, double token_price,
                                  std::optional<double> slippage_percentage = std::nullopt) const;

  // Priced by the swap simulation. When the simulation wallet lacks the
  // token's account, the estimate at a token price of 0 instead; any other
  // simulation failure is an error.
  runtime::Task<runtime::Result<FeeCalculation>> calculate_buy_fees_with_helius(std::string token_mint, double amount_sol,
                                                                       double slippage_percentage) const;
  // As the buy; the estimate is priced at `token_price` when given, so that
  // a sell of a token the wallet does not hold is not shown as worth 0.
  runtime::Task<runtime::Result<FeeCalculation>> calculate_sell_fees_with_helius(
      std::string token_mint, double token_amount, double slippage_percentage,
      std::optional<double> token_price = std::nullopt) const;
};

}  // namespace quorvel::fees
