#pragma once

#include <memory>

#include "stream/stream_services.hpp"

namespace quorvel::app {

// Tells the buy check's kept candles of every trade the stream writes, from
// before it is sent until it is answered; a write that ends without an
// answer (an exception, a cancelled task) counts as failed. A held trade
// reads as stored from its hold on, so the books take it in at once, before
// the radar's update sends the buy check to them; should it not be stored,
// the deletion that counts makes them read again.
class CandleBookFeed final : public stream::RawTransactionSink {
 public:
  explicit CandleBookFeed(std::shared_ptr<stream::RawTransactionSink> store);

  runtime::Task<runtime::Status> insert_raw_transaction(const database::RawTransaction& tx) override;
  std::unique_ptr<Hold> hold(const database::RawTransaction& tx) override;
  runtime::Task<runtime::Status> queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) override;

 private:
  std::shared_ptr<stream::RawTransactionSink> store_;
};

}  // namespace quorvel::app
