#pragma once

#include <string>

#include "runtime/task.hpp"

// The trade paths' bridges to the real-time balance manager. Neither changes
// stored data nor fails its caller: without a manager they do nothing, and a
// failed recalculation is logged.
namespace quorvel::wallet {

// After a trade was stored: a trade-opened recalculation.
runtime::Task<void> on_trade_created_balance_hook(std::string trade_id, double amount_sol);

// After a sell engine closed a trade: a trade-closed recalculation with the
// gross price difference on `amount_sol` as its profit or loss (fees not
// taken off). A buy price that is 0 or not finite counts as no change.
runtime::Task<void> on_trade_closed_balance_hook(std::string trade_id, double buy_price, double exit_price,
                                                 double amount_sol);

}  // namespace quorvel::wallet
