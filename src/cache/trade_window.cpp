#include "cache/trade_window.hpp"

#include <algorithm>

#include "cache/token_calculation.hpp"
#include "database/pool/trades_read_limit.hpp"
#include "database/transaction_orderings.hpp"

namespace quorvel::cache {
namespace {

bool earlier(const RecordTrade& trade, std::int64_t timestamp) { return trade.timestamp < timestamp; }
bool earlier_than(std::int64_t timestamp, const RecordTrade& trade) { return timestamp < trade.timestamp; }

}  // namespace

TradeWindow::TradeWindow(std::vector<database::RawTransaction> newest_first) {
  // The read answers equal times newest stored first; a stable sort keeps that.
  std::stable_sort(newest_first.begin(), newest_first.end(), database::transactions_by_time);
  rows_.reserve(newest_first.size());
  row_signatures_.reserve(newest_first.size());
  for (const auto& tx : newest_first) add_row(tx, rows_.size());
}

bool TradeWindow::accepts(const database::RawTransaction& tx) const {
  if (trades() > 0 && tx.timestamp < rows_.back().timestamp) return false;
  return !signatures_.contains(database::signature_hash(tx.signature)) && database::figures_read_back_unchanged(tx);
}

void TradeWindow::add_row(const database::RawTransaction& tx, std::size_t at) {
  const std::uint64_t signature = database::signature_hash(tx.signature);
  signatures_.insert(signature);
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), RecordTrade::of(tx, wallets_.of(tx.trader_public_key)));
  row_signatures_.insert(row_signatures_.begin() + static_cast<std::ptrdiff_t>(at), signature);
}

void TradeWindow::add(const database::RawTransaction& tx) {
  // Stored last, it goes first among the trades of its millisecond.
  const auto begin = rows_.begin() + static_cast<std::ptrdiff_t>(first_);
  add_row(tx, static_cast<std::size_t>(std::lower_bound(begin, rows_.end(), tx.timestamp, earlier) - rows_.begin()));
  if (trades() <= database::kPoolTradesReadPerMint) return;
  // The read leaves out the oldest millisecond's first stored trade, which
  // stands last among that millisecond's: the others of it step up a place.
  const auto oldest_first = rows_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto oldest = std::upper_bound(oldest_first, rows_.end(), oldest_first->timestamp, earlier_than) - 1;
  const auto signatures_first = row_signatures_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto oldest_signature = signatures_first + (oldest - oldest_first);
  signatures_.erase(signatures_.find(*oldest_signature));
  std::move_backward(oldest_first, oldest, oldest + 1);
  std::move_backward(signatures_first, oldest_signature, oldest_signature + 1);
  // Those left go once they are a quarter of the kept trades.
  if (++first_ * 4 >= rows_.size()) drop_left();
  if (wallets_.many_beside(trades())) {
    drop_left();
    wallets_.renumber(rows_, &RecordTrade::wallet);
  }
}

void TradeWindow::drop_left() {
  rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(first_));
  row_signatures_.erase(row_signatures_.begin(), row_signatures_.begin() + static_cast<std::ptrdiff_t>(first_));
  first_ = 0;
}

TokenData TradeWindow::record(const database::RecordMetadata& metadata, const indicators::IndicatorParams& params,
                              double sol_usd_price, std::int64_t now_ms, strategy::ScamDetectionResult& scam) const {
  RecordTradeRows rows{std::span<const RecordTrade>(rows_).subspan(first_), wallets_.size(), std::nullopt};
  if (metadata.dev_address) rows.dev = wallets_.find(*metadata.dev_address);
  return build_token_data_of_rows(metadata, rows, params, sol_usd_price, now_ms, &scam);
}

}  // namespace quorvel::cache
