#pragma once

#include <optional>
#include <string>

#include "database/pool/database_pool.hpp"
#include "runtime/channel.hpp"
#include "stream/stream_services.hpp"

namespace quorvel::trading::own_tx_detector {

// The stream's own-trade checks: the comparison with the wallet key runs
// inline, and the wallet's own trades go to one detector task in arrival
// order, so that a confirmation wait on the chain holds up no other stream
// message. The task ends when the queue is dropped.
class OwnTradeQueue final : public stream::OwnTradeDetection {
 public:
  // Starts the detector task; needs the runtime.
  explicit OwnTradeQueue(database::DatabasePool pool);

  // The unlocked wallet's public key.
  std::optional<std::string> wallet_public_key() override;
  runtime::Task<runtime::Status> detect_own_buy_transaction(const database::RawTransaction& tx,
                                                   const std::string& wallet) override;
  runtime::Task<runtime::Status> process_own_sell_transaction(const database::RawTransaction& tx,
                                                     const std::string& wallet) override;

  struct Detection {
    database::RawTransaction tx;
    std::string wallet;
  };

 private:
  runtime::Status enqueue(const database::RawTransaction& tx, const std::string& wallet, const char* kind);

  runtime::Channel<Detection>::Sender queue_;
};

}  // namespace quorvel::trading::own_tx_detector
