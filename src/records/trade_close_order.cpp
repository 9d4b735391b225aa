/*
 * Orders trades by close date, oldest first, either normalized to milliseconds or as stored. Both
 * predicates pass their key function to one shared comparison, so they differ only in the key.
 */
#include "records/trade_close_order.hpp"

namespace quorvel::records {
namespace {

constexpr std::int64_t kFirstMillisecondDate = 1'000'000'000'000;

template <class Key>
bool by_close_then_id(const TradeRecord& a, const TradeRecord& b, Key key) {
  const std::int64_t ka = key(a);
  const std::int64_t kb = key(b);
  if (ka != kb) return ka < kb;
  // Ids compare as text, so "10" comes before "9".
  return a.id < b.id;
}

std::int64_t close_as_stored(const TradeRecord& trade) { return trade.closeDate.value_or(0); }

}  // namespace

std::int64_t close_time_ms(const TradeRecord& trade) {
  const std::int64_t close = close_as_stored(trade);
  // A stored 1,700,000,000 becomes 1,700,000,000,000; the 0 of an open trade stays 0 and sorts
  // first.
  return close < kFirstMillisecondDate ? close * 1000 : close;
}

bool trades_by_close_time_ms(const TradeRecord& a, const TradeRecord& b) {
  return by_close_then_id(a, b, close_time_ms);
}

bool trades_by_close_time(const TradeRecord& a, const TradeRecord& b) {
  return by_close_then_id(a, b, close_as_stored);
}

}  // namespace quorvel::records
