#pragma once

#include <optional>

#include "config/trading_config.hpp"
#include "records/fee_breakdown.hpp"

// The fees the pool puts on a sale it closes itself.
namespace quorvel::database {

struct SaleFeeSettings {
  double priority_fee_sol = 0.00005;
  double network_fee_sol = 0.000005;

  // The configuration's fees, or the defaults without one.
  static SaleFeeSettings of(const std::optional<config::GlobalTradingConfig>& config);
};

struct SaleFees {
  records::FeeBreakdown breakdown;
  double net_profit = 0.0;  // net proceeds less the SOL the trade spent
};

// Tokens are the spent SOL over the buy price; the gross is their worth at
// the sell price less 1 %; the platform's half percent of the gross is
// charged on both legs of the round trip.
SaleFees compute_sale_fees(double amount_sol, double buy_price, double sell_price, const SaleFeeSettings& settings);

// The same charges on the sale of what a partly sold trade still holds; the
// net is `sale_pnl` (the profit of those tokens) less the fees and slippage.
SaleFees compute_held_sale_fees(double held_tokens, double sale_pnl, double sell_price,
                                const SaleFeeSettings& settings);

}  // namespace quorvel::database
