#pragma once

#include <cstdint>
#include <string>

namespace quorvel::swap::real_tx_monitor {

// A real buy being followed until its sell: what the chain said it cost.
struct MonitoredPosition {
  std::string trade_id;
  std::string mint;
  std::string symbol;
  std::string signature;  // of the buy, as read from the chain
  double sol_spent = 0.0;
  double token_amount = 0.0;
  double buy_price = 0.0;
  double current_price = 0.0;  // the buy price; nothing updates it
  double cost_basis_sol = 0.0;
  double realized_pnl_sol = 0.0;
  double unrealized_pnl_sol = 0.0;
  double buy_fees_sol = 0.0;
  double reserve_sol = 0.0;  // 0.5 % of the SOL spent
  double fees_paid_sol = 0.0;
  std::int64_t opened_at = 0;  // milliseconds, corrected clock
  std::int64_t partial_sells = 0;
  bool active = true;
};

struct BuyTransactionData {
  std::string signature;
  std::string mint;
  std::int64_t block_time = 0;  // seconds
  std::uint64_t slot = 0;
  double sol_spent = 0.0;
  double tokens_received = 0.0;
  double buy_price = 0.0;  // SOL per token
  double priority_fee = 0.0;
  double network_fee = 0.0;
  double pump_fee = 0.0;
  double total_fees = 0.0;
  // Put into the wallet's new token account of the mint: refundable, so
  // neither in sol_spent nor a fee.
  double token_account_rent = 0.0;
  bool success = true;
};

struct SellTransactionData {
  std::string signature;
  double tokens_sold = 0.0;
  double sol_received = 0.0;
  double sell_price = 0.0;  // SOL per token
  double priority_fee = 0.0;
  double network_fee = 0.0;
  double pump_fee = 0.0;
  double slippage = 0.0;
  double total_fees = 0.0;
  double gross_pnl = 0.0;
  double net_pnl = 0.0;
  double pnl_pct = 0.0;
  // Refunded by closing the wallet's token account of the mint: not proceeds.
  double token_account_rent = 0.0;
  bool success = true;
};

}  // namespace quorvel::swap::real_tx_monitor
