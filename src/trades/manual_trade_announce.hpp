#pragma once

#include <memory>

#include "records/trade_record.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::trades {

// What follows a stored manual trade, each step best effort and only
// logged: after a real buy the wallet's balance read from the chain becomes
// the initial balance and is announced ("balance-updated"); then, with an
// application handle, "new-trade", the trade statistics and
// "force-refresh-trades", and the trade's sell engine started and
// registered with the trading system.
runtime::Task<void> announce_manual_trade(std::shared_ptr<database::DatabasePool> pool, const records::TradeRecord& trade,
                                          bool is_real_mode);

}  // namespace quorvel::trades
