#pragma once

#include "records/trade_record.hpp"
#include "runtime/task.hpp"
#include "trading/sell/sale_context.hpp"

namespace quorvel::trading {

// How a sale of the whole position closed the trade, for the front end.
struct ClosedSale {
  const records::TradeRecord& trade;  // as read at the start of the tick
  double pnl_pct = 0.0;
  double pnl_sol = 0.0;  // gross
  double sell_price = 0.0;
  const std::string& reason;
  bool real = false;
};

// After a close: "trade-closed", "closed-trade" with the trade read back,
// then the trade-closed message. Failures are logged only.
runtime::Task<void> announce_closed_sale(const SaleContext& sale, const ClosedSale& closed);

// "analytics-update" after a close; a simulated sale prints that it went out.
runtime::Task<void> emit_analytics_after_sale(const SaleContext& sale, bool real);

}  // namespace quorvel::trading
