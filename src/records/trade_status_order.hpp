#pragma once

namespace quorvel::records {

struct TradeRecord;

// Open, then partial, then every other status; open and partial trades by
// opening, closed ones by closing (none counting as 0), newest first. A
// `before` predicate for a stable sort.
bool trades_by_status_and_date(const TradeRecord& a, const TradeRecord& b);

}  // namespace quorvel::records
