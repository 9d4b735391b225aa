/*
 * Sits in front of another source of token reads, reports each read of a mint's trades to the buy
 * check's books, and uses what the books know to shorten the stored-trades check.
 */
#include "strategy/trade_reads_feeding_books.hpp"

#include <iterator>
#include <unordered_set>

#include "strategy/buy_candle_book.hpp"

namespace quorvel::strategy {

runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> TradeReadsFeedingBooks::get_transactions_by_mint(
    std::string mint) const {
  // Must be built before `mint` is moved into the read below; it is told afterwards how the read
  // ended, with null for a failure.
  TradeReadForBooks read(mint);
  runtime::Result<std::vector<database::RawTransaction>> trades = co_await reads_->get_transactions_by_mint(std::move(mint));
  read.ended(trades.ok() ? &trades.value() : nullptr);
  co_return trades;
}

runtime::Task<runtime::Result<std::vector<std::string>>> TradeReadsFeedingBooks::mints_with_stored_transactions(
    std::vector<std::string> mints) const {
  const std::vector<bool> kept = kept_mints_with_trades(mints);
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < mints.size(); ++i)
    if (!kept[i]) unknown.push_back(mints[i]);
  std::unordered_set<std::string> stored;
  if (!unknown.empty()) {
    runtime::Result<std::vector<std::string>> read = co_await reads_->mints_with_stored_transactions(std::move(unknown));
    if (!read.ok()) co_return read;
    stored.insert(std::make_move_iterator(read->begin()), std::make_move_iterator(read->end()));
  }
  std::vector<std::string> with_trades;
  // Walking the input again keeps the caller's order. For mints a, b, c with b kept and c found in
  // the store, the answer is b, c.
  for (std::size_t i = 0; i < mints.size(); ++i)
    if (kept[i] || stored.contains(mints[i])) with_trades.push_back(std::move(mints[i]));
  co_return with_trades;
}

}  // namespace quorvel::strategy
