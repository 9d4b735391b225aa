/*
 * Wraps another transaction sink and brackets its writes with began and ended notes to the
 * strategy's candle books. The storing itself, and its result, stay with the wrapped sink.
 */
#include "app/candle_book_feed.hpp"

#include <utility>

#include "strategy/buy_candle_book.hpp"

namespace quorvel::app {
namespace {

struct Write {
  explicit Write(const database::RawTransaction& written) : tx(written) { strategy::note_trade_write_began(tx.mint); }
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;
  // Running in the destructor pairs each began note with an ended one on every way out of the
  // coroutine.
  ~Write() { strategy::note_trade_write_ended(tx, stored); }
  const database::RawTransaction& tx;
  bool stored = false;
};

}  // namespace

CandleBookFeed::CandleBookFeed(std::shared_ptr<stream::RawTransactionSink> store) : store_(std::move(store)) {}

runtime::Task<runtime::Status> CandleBookFeed::insert_raw_transaction(const database::RawTransaction& tx) {
  Write write(tx);
  runtime::Status stored = co_await store_->insert_raw_transaction(tx);
  // Set only once the answer is in; until then the flag reads as failed.
  write.stored = stored.ok();
  co_return stored;
}

std::unique_ptr<CandleBookFeed::Hold> CandleBookFeed::hold(const database::RawTransaction& tx) {
  auto held = store_->hold(tx);
  // A null hold means nothing was taken, so no note is sent.
  if (held) {
    strategy::note_trade_write_began(tx.mint);
    strategy::note_trade_write_ended(tx, true);
  }
  return held;
}

runtime::Task<runtime::Status> CandleBookFeed::queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) {
  // No notes here: hold() has already sent both.
  return store_->queue_held(std::move(hold), std::move(tx));
}

}  // namespace quorvel::app
