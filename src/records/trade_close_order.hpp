#pragma once

#include <cstdint>

#include "records/trade_record.hpp"

// Trades in the order they closed, for the curves and drawdowns that walk
// them oldest first.
namespace quorvel::records {

// The close date in milliseconds: older rows stored seconds (a date below
// 10^12), a trade still open counts as 0.
std::int64_t close_time_ms(const TradeRecord& trade);
// Oldest close first on close_time_ms, then by id.
bool trades_by_close_time_ms(const TradeRecord& a, const TradeRecord& b);
// The same on the close dates as stored.
bool trades_by_close_time(const TradeRecord& a, const TradeRecord& b);

}  // namespace quorvel::records
