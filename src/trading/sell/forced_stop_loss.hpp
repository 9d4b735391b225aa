#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/sale_context.hpp"

namespace quorvel::trading {

// "🚨 FORCE STOP LOSS -15.00% (threshold -15.00%)".
std::string stop_loss_reason(double profit_pct, double threshold_pct);
// Whether a stored sale's reason is the stop loss's.
bool is_stop_loss_reason(std::string_view reason);

// Leaves the whole position at once on its own short path: in simulation
// the pool closes the trade and works out the fees; in real mode every token
// is sold (under the engine's sale hold, its result kept in `kept` until the
// close is written) and the trade closed with the executed amounts, adding
// no fee.
runtime::Task<runtime::Status> run_forced_stop_loss(const SaleContext& sale, const StopLossOrder& order,
                                           std::optional<KeptSale>& kept);

// The real stop loss from the sale's `result` on: executed amounts (when it
// does not report them, every token at `estimate_price`), close,
// token-account closure (for `owner`, none when the wallet is locked) and
// the notification.
runtime::Task<runtime::Status> settle_stop_loss(const SaleContext& sale, const records::TradeRecord& trade,
                                       const nlohmann::json& result, const std::string& reason,
                                       double estimate_price, std::optional<std::string> owner);

}  // namespace quorvel::trading
