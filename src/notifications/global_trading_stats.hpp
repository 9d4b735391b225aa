#pragma once

#include <string>
#include <vector>

#include "notifications/trade_closed.hpp"
#include "records/trade_record.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class DatabasePool;
}

namespace quorvel::notifications {

// The USD price used when the price stream cannot be reached.
inline constexpr double kFallbackSolUsdPrice = 150.0;

// The figures of the closed `trades` whose mode is byte for byte `mode`,
// summed in the order given; USD P&L and balance are left at 0.
GlobalTradingStats summarize_closed_trades(const std::vector<records::TradeRecord>& trades, const std::string& mode);

// The statistics of every closed trade of `mode`, valued at the stream's SOL
// price and completed with the available balance of the current snapshot.
// Fails only when the closed trades cannot be read: "Failed to get trades: "
// and the pool's error.
runtime::Task<runtime::Result<GlobalTradingStats>> calculate_global_stats(const database::DatabasePool& pool, std::string mode);

}  // namespace quorvel::notifications
