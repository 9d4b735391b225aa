#include "strategy/trade_reads_feeding_books.hpp"

#include "strategy/buy_candle_book.hpp"

namespace quorvel::strategy {

runtime::Task<Result<std::vector<database::RawTransaction>>> TradeReadsFeedingBooks::get_transactions_by_mint(
    std::string mint) const {
  TradeReadForBooks read(mint);
  Result<std::vector<database::RawTransaction>> trades = co_await reads_->get_transactions_by_mint(std::move(mint));
  read.ended(trades.ok() ? &trades.value() : nullptr);
  co_return trades;
}

}  // namespace quorvel::strategy
