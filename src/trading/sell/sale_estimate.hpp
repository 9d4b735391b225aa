#pragma once

#include <optional>
#include <string>

#include "records/fee_breakdown.hpp"
#include "records/trade_record.hpp"
#include "runtime/task.hpp"
#include "swap/swap_simulation_result.hpp"
#include "trading/sell/individual_sell_engine.hpp"

namespace quorvel::trading {

// Only the four bytes "real" make a real trade; "REAL" is simulated.
inline bool is_real_trade(const records::TradeRecord& trade) { return trade.mode == "real"; }

// The fees a close of the whole position stores: the sale's, plus those
// that take-profit steps already paid when they sold part of it.
double fees_after_sale(const records::TradeRecord& trade, double sale_fees_sol);

// The fee estimate of a sell whose simulation failed: `slippage_pct` off
// the value, 0.5 % platform fee, fixed priority and network fees.
records::FeeBreakdown fallback_sell_breakdown(double tokens, double price, double slippage_pct);

// The figures of a sale of the whole position, before it is made.
struct SaleEstimate {
  double token_amount = 0.0;
  double gross_pnl_sol = 0.0;
  double total_fees_sol = 0.0;  // 0 in real mode: the executed swap tells
  double net_pnl_sol = 0.0;
  std::optional<std::string> breakdown_text;  // simulation mode
  std::optional<swap::SwapSimulationResult> simulation;
};

// Prints the sale's execution report and, in simulation mode, prices its
// fees with one sell simulation (the fixed estimate when that fails).
runtime::Task<SaleEstimate> estimate_sale(const std::string& trade_id, const SaleOrder& order);

}  // namespace quorvel::trading
