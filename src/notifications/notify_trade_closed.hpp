#pragma once

#include "notifications/trade_closed.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::notifications {

// Sends the trade-closed message through the module's notifier: the one in
// its cell (read within 2 s; a time-out counts as none), else one made from
// the saved settings and stored in the cell (within 500 ms; the message goes
// out either way). Without a notifier it succeeds having sent nothing; a
// failed send answers the send's error. Its progress lines are printed.
runtime::Task<runtime::Status> notify_trade_closed(TradeClosedNotification trade, GlobalTradingStats stats);

}  // namespace quorvel::notifications
