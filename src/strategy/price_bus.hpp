#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "records/token_data.hpp"
#include "runtime/broadcast.hpp"

namespace quorvel::strategy {

// One token update of the token cache, shared by every receiver.
struct PriceUpdate {
  std::string mint;
  std::string source;          // the event it came from
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  cache::TokenData token_data;
};

// The trading system's broadcast of price updates. Every receiver gets each
// update sent after it subscribed, in order; one that falls more than
// kCapacity behind is told how many it missed and goes on with the oldest
// still held. Receivers see the bus closed once it is gone.
class PriceBus {
 public:
  static constexpr std::size_t kCapacity = 2048;

  using Message = std::shared_ptr<const PriceUpdate>;
  using Receiver = runtime::Broadcast<Message>::Receiver;

  PriceBus();

  // Never waits. Answers the number of receivers; with none the update is
  // dropped.
  std::size_t send(PriceUpdate update);
  Receiver subscribe() const;
  std::size_t receiver_count() const;

 private:
  runtime::Broadcast<Message>::Sender sender_;
};

}  // namespace quorvel::strategy
