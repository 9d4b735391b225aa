#include "strategy/price_bus.hpp"

#include <utility>

namespace quorvel::strategy {

// The receiver made with the channel is dropped at once: receivers are only
// those that subscribe.
PriceBus::PriceBus() : sender_(runtime::Broadcast<Message>::make(kCapacity).first) {}

std::size_t PriceBus::send(PriceUpdate update) {
  return sender_.send(std::make_shared<const PriceUpdate>(std::move(update)));
}

PriceBus::Receiver PriceBus::subscribe() const { return sender_.subscribe(); }

std::size_t PriceBus::receiver_count() const { return sender_.receiver_count(); }

}  // namespace quorvel::strategy
