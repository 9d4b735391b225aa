#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "records/token_data.hpp"
#include "runtime/broadcast.hpp"

namespace quorvel::strategy {

// One token update of the token cache, shared by every receiver.
struct PriceUpdate {
  std::string mint;
  std::string source;          // the event it came from
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  records::TokenData token_data;
};

// The trading system's broadcast of price updates. A whole-bus receiver gets
// every update sent after it subscribed, a mint's receiver only that mint's,
// each in order; one that falls more than its capacity behind is told how
// many it missed and goes on with the oldest still held. Receivers see the
// bus closed once it is gone. Safe to send from any thread.
class PriceBus {
 public:
  static constexpr std::size_t kCapacity = 2048;
  // A mint's channel holds its own updates only; a sell engine reads just
  // their arrival, so a short history bounds what each open trade keeps.
  static constexpr std::size_t kMintCapacity = 64;

  using Message = std::shared_ptr<const PriceUpdate>;
  using Item = runtime::BroadcastItem<Message>;
  using Receiver = runtime::Broadcast<Message>::Receiver;
  class MintReceiver;

  PriceBus();

  // Never waits. Answers the number of receivers reached; with none the
  // update is dropped.
  std::size_t send(PriceUpdate update);
  Receiver subscribe() const;
  // The mint's channel is made by its first receiver and dropped with its
  // last, so that mints nobody watches cost one look-up per update.
  MintReceiver subscribe(const std::string& mint) const;
  // Whole-bus and mint receivers together.
  std::size_t receiver_count() const;
  // The mints that have a channel now.
  std::size_t mint_channel_count() const;

 private:
  struct MintChannels;
  runtime::Broadcast<Message>::Sender sender_;
  std::shared_ptr<MintChannels> mints_;
};

// A receiver of one mint's updates; the same reads as a whole-bus receiver.
class PriceBus::MintReceiver {
 public:
  MintReceiver(MintReceiver&&) noexcept = default;
  MintReceiver& operator=(MintReceiver&&) = delete;

  runtime::Task<Item> recv() { return receiver_.recv(); }
  bool ready() const { return receiver_.ready(); }
  runtime::Task<void> wait_ready() { return receiver_.wait_ready(); }
  std::optional<Item> try_recv() { return receiver_.try_recv(); }

 private:
  friend class PriceBus;
  // Drops the mint's channel once its last receiver is gone.
  class Lease {
   public:
    Lease(std::weak_ptr<MintChannels> channels, std::string mint);
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

   private:
    std::weak_ptr<MintChannels> channels_;
    std::string mint_;
  };

  MintReceiver(Lease lease, Receiver receiver) : lease_(std::move(lease)), receiver_(std::move(receiver)) {}
  Lease lease_;  // released after the receiver below is gone
  Receiver receiver_;
};

}  // namespace quorvel::strategy
