#include "cache/trade_window.hpp"

#include <algorithm>
#include <utility>

#include "backtesting/orderings.hpp"
#include "database/pool/trades_read_limit.hpp"

namespace quorvel::cache {
namespace {

bool earlier(const database::RawTransaction& tx, std::int64_t timestamp) { return tx.timestamp < timestamp; }
bool earlier_than(std::int64_t timestamp, const database::RawTransaction& tx) { return timestamp < tx.timestamp; }

}  // namespace

TradeWindow::TradeWindow(std::vector<database::RawTransaction> newest_first) : in_time_order_(std::move(newest_first)) {
  // The read answers equal times newest stored first; a stable sort keeps that.
  std::stable_sort(in_time_order_.begin(), in_time_order_.end(), backtesting::transactions_by_time);
  for (const auto& tx : in_time_order_) signatures_.insert(tx.signature);
}

bool TradeWindow::accepts(const database::RawTransaction& tx) const {
  if (!in_time_order_.empty() && tx.timestamp < in_time_order_.back().timestamp) return false;
  return !signatures_.contains(tx.signature) && database::figures_read_back_unchanged(tx);
}

void TradeWindow::add(database::RawTransaction tx) {
  signatures_.insert(tx.signature);
  // Stored last, it goes first among the trades of its millisecond.
  const auto place = std::lower_bound(in_time_order_.begin(), in_time_order_.end(), tx.timestamp, earlier);
  in_time_order_.insert(place, std::move(tx));
  if (in_time_order_.size() <= database::kPoolTradesReadPerMint) return;
  // The read leaves out the oldest millisecond's first stored trade, which
  // stands last among that millisecond's.
  const std::int64_t oldest_time = in_time_order_.front().timestamp;
  const auto oldest = std::upper_bound(in_time_order_.begin(), in_time_order_.end(), oldest_time, earlier_than) - 1;
  signatures_.erase(signatures_.find(oldest->signature));
  in_time_order_.erase(oldest);
}

}  // namespace quorvel::cache
