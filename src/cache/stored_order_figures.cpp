/*
 * Keeps a sliding window's price and cap extremes and its buy and sell counts up to date as trades
 * enter at the back and leave at the front.
 */
#include "cache/stored_order_figures.hpp"

#include <algorithm>

namespace quorvel::cache {

void StoredOrderFigures::push(const RecordTrade& trade) {
  const std::uint64_t position = popped_ + entries_.size();
  // The totals are stored before this trade is added, so counts_since can subtract them and still
  // include it.
  entries_.push_back({trade.timestamp, buys_, sells_});
  buys_ += trade.is(RecordTrade::kBuy) ? 1 : 0;
  sells_ += trade.is(RecordTrade::kSell) ? 1 : 0;
  min_price_.push(position, trade.price);
  max_price_.push(position, trade.price);
  min_cap_.push(position, trade.cap_in_sol);
  max_cap_.push(position, trade.cap_in_sol);
}

void StoredOrderFigures::pop() {
  // `popped_` is still the leaving trade's position here, so it must be raised last.
  for (auto* extreme : {&min_price_, &max_price_, &min_cap_, &max_cap_}) extreme->pop(popped_);
  entries_.pop_front();
  ++popped_;
}

std::pair<std::int32_t, std::int32_t> StoredOrderFigures::counts_since(std::int64_t from_ms) const {
  // Times do not go back, so the trades before `from_ms` were stored first.
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), from_ms,
                                      [](const Entry& entry, std::int64_t time) { return entry.timestamp < time; });
  if (first == entries_.end()) return {0, 0};
  return {static_cast<std::int32_t>(buys_ - first->buys_before),
          static_cast<std::int32_t>(sells_ - first->sells_before)};
}

}  // namespace quorvel::cache
