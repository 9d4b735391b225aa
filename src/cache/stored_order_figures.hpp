#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "cache/record_trades.hpp"

namespace quorvel::cache {

// The extreme of a figure over a queue of values: of the values held, those
// that beat every later one, oldest first.
class QueueExtreme {
 public:
  // `lowest` keeps the smallest value, otherwise the largest.
  explicit QueueExtreme(bool lowest) : lowest_(lowest) {}

  void push(std::uint64_t position, double value) {
    while (!kept_.empty() && !beats(kept_.back().second, value)) kept_.pop_back();
    kept_.emplace_back(position, value);
  }
  void pop(std::uint64_t position) {
    if (!kept_.empty() && kept_.front().first == position) kept_.pop_front();
  }
  double value() const { return kept_.front().second; }

 private:
  bool beats(double kept, double value) const { return lowest_ ? kept < value : kept > value; }

  bool lowest_;
  std::deque<std::pair<std::uint64_t, double>> kept_;  // by position in the queue
};

// A window's trades in the order they leave it, by time and, of one
// millisecond, the first stored first: the extremes of their prices and
// capitalisations and the buys and sells since a time, without a walk over
// them. Trades come with times that do not go back.
class StoredOrderFigures {
 public:
  // `trade` leaves after every one here.
  void push(const RecordTrade& trade);
  // The first to leave leaves.
  void pop();

  bool empty() const { return entries_.empty(); }
  double min_price() const { return min_price_.value(); }
  double max_price() const { return max_price_.value(); }
  double min_cap_in_sol() const { return min_cap_.value(); }
  double max_cap_in_sol() const { return max_cap_.value(); }
  // The buys and the sells (in any case) among the trades at or after `from_ms`.
  std::pair<std::int32_t, std::int32_t> counts_since(std::int64_t from_ms) const;

 private:
  struct Entry {
    std::int64_t timestamp = 0;
    std::int64_t buys_before = 0;  // of every trade ever pushed
    std::int64_t sells_before = 0;
  };

  std::deque<Entry> entries_;
  std::uint64_t popped_ = 0;  // the position of the first entry
  std::int64_t buys_ = 0;     // of every trade ever pushed
  std::int64_t sells_ = 0;
  QueueExtreme min_price_{true}, max_price_{false}, min_cap_{true}, max_cap_{false};
};

}  // namespace quorvel::cache
