/*
 * Assembles the services a token stream client needs and passes them to it as one bundle. Storage,
 * the own-trade queue and the new-token gate are built on the given pool, while the mint sets and
 * the radar flag are process-wide objects passed by address.
 */
#include "app/stream_wiring.hpp"

#include <memory>
#include <utility>

#include "app/candle_book_feed.hpp"
#include "cache/cache_services.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/spawn.hpp"
#include "stream/metadata/new_token_gate.hpp"
#include "stream/metadata/pool_metadata_store.hpp"
#include "stream/pool_stream_store.hpp"
#include "trading/own_tx_detector/own_trade_queue.hpp"

namespace quorvel::app {
namespace {

// Takes new tokens from the stream and hands each to a background task, so start returns without
// waiting for the metadata.
class PoolNewTokenGate final : public stream::NewTokenGate {
 public:
  explicit PoolNewTokenGate(const database::DatabasePool& pool)
      : store_(std::make_shared<stream::metadata::PoolMetadataStore>(pool)) {}

  void start(stream::metadata::NewToken token) override {
    // The task gets its own reference to the store and takes over the token, so neither depends on
    // the gate or the caller staying alive.
    runtime::spawn(stream::metadata::fetch_metadata_and_check_clone(std::move(token), store_));
  }

 private:
  std::shared_ptr<stream::metadata::MetadataStore> store_;
};

}  // namespace

stream::WebSocketClient make_app_stream_client(std::string websocket_url, const database::DatabasePool& pool) {
  auto services = std::make_shared<stream::StreamServices>();
  auto store = std::make_shared<stream::PoolStreamStore>(pool);
  // The feed wraps the same store that receives the token rows, so transactions and tokens end up
  // in one place.
  services->transactions = std::make_shared<CandleBookFeed>(store);
  services->tokens = store;
  services->cache = std::make_shared<cache::StreamCacheInvalidation>();
  services->radar = std::make_shared<radar::StreamRadar>();
  services->own_trades = std::make_shared<trading::own_tx_detector::OwnTradeQueue>(pool);
  // The emitter is read once, here, so it must be set before the client is made; setup_app does so
  // before it spawns the start-up work.
  services->events = events::get_event_emitter();
  services->gate = std::make_shared<PoolNewTokenGate>(pool);
  auto& sets = stream::metadata::MintSets::shared();
  // These are plain pointers without ownership: what they point to has to outlive the client.
  services->anti_spam_cache = &sets.anti_spam_cache;
  services->metadata_mints = &sets.metadata_mints;
  services->radar_init_in_progress = &radar::RADAR_INIT_IN_PROGRESS;
  return stream::make_websocket_client(std::move(websocket_url), std::move(services));
}

}  // namespace quorvel::app
