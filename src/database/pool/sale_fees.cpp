/*
 * Computes the fee breakdown and net profit of a sale from plain numbers, without reading or
 * storing anything. Both public functions share breakdown_of and differ in where the token count
 * and the profit come from.
 */
#include "database/pool/sale_fees.hpp"

namespace quorvel::database {
namespace {

constexpr double kGrossFactor = 0.99;

records::FeeBreakdown breakdown_of(double tokens, double sell_price, const SaleFeeSettings& settings) {
  records::FeeBreakdown b;
  b.input_amount_sol = 0.0;
  b.gross_amount_sol = tokens * sell_price * kGrossFactor;
  b.quorvel_platform_fee_sol = b.gross_amount_sol * records::kPlatformFeeRate;
  b.priority_fee_sol = settings.priority_fee_sol;
  b.network_fee_sol = settings.network_fee_sol;
  // The part the gross factor took off: 100 tokens at 0.02 are worth 2, the gross is 1.98 and this
  // is 0.02.
  b.slippage_impact_sol = tokens * sell_price - b.gross_amount_sol;
  b.total_fees_sol = b.priority_fee_sol + b.network_fee_sol + 2.0 * b.quorvel_platform_fee_sol;
  b.net_amount_sol = b.gross_amount_sol - b.total_fees_sol;
  b.effective_price = tokens > 0.0 ? b.net_amount_sol / tokens : 0.0;
  return b;
}

}  // namespace

SaleFeeSettings SaleFeeSettings::of(const std::optional<config::GlobalTradingConfig>& config) {
  if (!config) return {};
  return {config->priority_fee_sol, config->network_fee_sol};
}

SaleFees compute_sale_fees(double amount_sol, double buy_price, double sell_price, const SaleFeeSettings& settings) {
  // A zero buy price counts as no tokens instead of dividing by zero; the net profit is then minus
  // the spent SOL and the fixed fees.
  const double tokens = buy_price != 0.0 ? amount_sol / buy_price : 0.0;
  const records::FeeBreakdown b = breakdown_of(tokens, sell_price, settings);
  return {b, b.net_amount_sol - amount_sol};
}

SaleFees compute_held_sale_fees(double held_tokens, double sale_pnl, double sell_price,
                                const SaleFeeSettings& settings) {
  const records::FeeBreakdown b = breakdown_of(held_tokens, sell_price, settings);
  // Slippage is subtracted here by name; above, the net amount already lacks it, as it starts from
  // the gross.
  return {b, sale_pnl - b.slippage_impact_sol - b.total_fees_sol};
}

}  // namespace quorvel::database
