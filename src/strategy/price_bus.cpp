#include "strategy/price_bus.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace quorvel::strategy {

// Senders share the map for look-ups; a subscribe or a channel's drop takes
// it alone. The map's lock is always taken before a channel's.
struct PriceBus::MintChannels {
  mutable std::shared_mutex mutex;
  std::unordered_map<std::string, runtime::Broadcast<Message>::Sender> by_mint;
};

// The receivers made with the channels are dropped at once: receivers are
// only those that subscribe.
PriceBus::PriceBus()
    : sender_(runtime::Broadcast<Message>::make(kCapacity).first), mints_(std::make_shared<MintChannels>()) {}

std::size_t PriceBus::send(PriceUpdate update) {
  Message message = std::make_shared<const PriceUpdate>(std::move(update));
  std::size_t reached = sender_.send(message);
  std::shared_lock lock(mints_->mutex);
  const auto channel = mints_->by_mint.find(message->mint);
  if (channel != mints_->by_mint.end()) reached += channel->second.send(std::move(message));
  return reached;
}

PriceBus::Receiver PriceBus::subscribe() const { return sender_.subscribe(); }

PriceBus::MintReceiver PriceBus::subscribe(const std::string& mint) const {
  std::unique_lock lock(mints_->mutex);
  auto channel = mints_->by_mint.find(mint);
  if (channel == mints_->by_mint.end()) {
    channel = mints_->by_mint.emplace(mint, runtime::Broadcast<Message>::make(kMintCapacity).first).first;
  }
  return MintReceiver(MintReceiver::Lease(mints_, mint), channel->second.subscribe());
}

std::size_t PriceBus::receiver_count() const {
  std::size_t count = sender_.receiver_count();
  std::shared_lock lock(mints_->mutex);
  for (const auto& [mint, channel] : mints_->by_mint) count += channel.receiver_count();
  return count;
}

std::size_t PriceBus::mint_channel_count() const {
  std::shared_lock lock(mints_->mutex);
  return mints_->by_mint.size();
}

PriceBus::MintReceiver::Lease::Lease(std::weak_ptr<MintChannels> channels, std::string mint)
    : channels_(std::move(channels)), mint_(std::move(mint)) {}

// A receiver of the same mint may have subscribed since this one went: the
// channel is dropped only when none is left.
PriceBus::MintReceiver::Lease::~Lease() {
  const std::shared_ptr<MintChannels> channels = channels_.lock();
  if (!channels) return;
  std::unique_lock lock(channels->mutex);
  const auto channel = channels->by_mint.find(mint_);
  if (channel != channels->by_mint.end() && channel->second.receiver_count() == 0) channels->by_mint.erase(channel);
}

}  // namespace quorvel::strategy
