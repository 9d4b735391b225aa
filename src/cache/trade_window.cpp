#include "cache/trade_window.hpp"

#include <algorithm>
#include <utility>

#include "database/pool/trades_read_limit.hpp"
#include "database/transaction_orderings.hpp"

namespace quorvel::cache {
namespace {

bool earlier(const database::RawTransaction& tx, std::int64_t timestamp) { return tx.timestamp < timestamp; }
bool earlier_than(std::int64_t timestamp, const database::RawTransaction& tx) { return timestamp < tx.timestamp; }

}  // namespace

TradeWindow::TradeWindow(std::vector<database::RawTransaction> newest_first) : kept_(std::move(newest_first)) {
  // The read answers equal times newest stored first; a stable sort keeps that.
  std::stable_sort(kept_.begin(), kept_.end(), database::transactions_by_time);
  for (const auto& tx : kept_) signatures_.insert(tx.signature);
}

bool TradeWindow::accepts(const database::RawTransaction& tx) const {
  if (trades() > 0 && tx.timestamp < kept_.back().timestamp) return false;
  return !signatures_.contains(tx.signature) && database::figures_read_back_unchanged(tx);
}

void TradeWindow::add(database::RawTransaction tx) {
  signatures_.insert(tx.signature);
  // Stored last, it goes first among the trades of its millisecond.
  const auto begin = kept_.begin() + static_cast<std::ptrdiff_t>(first_);
  kept_.insert(std::lower_bound(begin, kept_.end(), tx.timestamp, earlier), std::move(tx));
  if (trades() <= database::kPoolTradesReadPerMint) return;
  // The read leaves out the oldest millisecond's first stored trade, which
  // stands last among that millisecond's: the others of it step up a place.
  const auto oldest_first = kept_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto oldest = std::upper_bound(oldest_first, kept_.end(), oldest_first->timestamp, earlier_than) - 1;
  signatures_.erase(signatures_.find(oldest->signature));
  std::move_backward(oldest_first, oldest, oldest + 1);
  {
    // Moved out rather than assigned empty, so that its texts' memory goes now.
    const database::RawTransaction gone = std::move(*oldest_first);
  }
  // Those left go once they are a quarter of the kept trades.
  if (++first_ * 4 < kept_.size()) return;
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(first_));
  first_ = 0;
}

}  // namespace quorvel::cache
