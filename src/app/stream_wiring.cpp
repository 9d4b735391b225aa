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

class PoolNewTokenGate final : public websocket::NewTokenGate {
 public:
  explicit PoolNewTokenGate(const database::DatabasePool& pool)
      : store_(std::make_shared<database::PoolMetadataStore>(pool)) {}

  void start(metadata::NewToken token) override {
    runtime::spawn(metadata::fetch_metadata_and_check_clone(std::move(token), store_));
  }

 private:
  std::shared_ptr<metadata::MetadataStore> store_;
};

}  // namespace

websocket::WebSocketClient make_app_stream_client(std::string websocket_url, const database::DatabasePool& pool) {
  auto services = std::make_shared<websocket::StreamServices>();
  auto store = std::make_shared<database::PoolStreamStore>(pool);
  services->transactions = std::make_shared<CandleBookFeed>(store);
  services->tokens = store;
  services->cache = std::make_shared<cache::StreamCacheInvalidation>();
  services->radar = std::make_shared<commands::radar::StreamRadar>();
  services->own_trades = std::make_shared<trading::own_tx_detector::OwnTradeQueue>(pool);
  services->events = modules::get_event_emitter();
  services->gate = std::make_shared<PoolNewTokenGate>(pool);
  auto& sets = metadata::MintSets::shared();
  services->anti_spam_cache = &sets.anti_spam_cache;
  services->metadata_mints = &sets.metadata_mints;
  services->radar_init_in_progress = &commands::radar::RADAR_INIT_IN_PROGRESS;
  return websocket::make_websocket_client(std::move(websocket_url), std::move(services));
}

}  // namespace quorvel::app
