#include "app/stream_wiring.hpp"

#include <memory>
#include <utility>

#include "cache/cache_services.hpp"
#include "events/event_emitter.hpp"
#include "radar/radar_init_flags.hpp"
#include "radar/radar_transaction.hpp"
#include "runtime/spawn.hpp"
#include "strategy/buy_candle_book.hpp"
#include "stream/metadata/new_token_gate.hpp"
#include "stream/metadata/pool_metadata_store.hpp"
#include "stream/pool_stream_store.hpp"
#include "trading/own_tx_detector/own_trade_queue.hpp"

namespace quorvel::app {
namespace {

class PoolNewTokenGate final : public stream::NewTokenGate {
 public:
  explicit PoolNewTokenGate(const database::DatabasePool& pool)
      : store_(std::make_shared<stream::metadata::PoolMetadataStore>(pool)) {}

  void start(stream::metadata::NewToken token) override {
    runtime::spawn(stream::metadata::fetch_metadata_and_check_clone(std::move(token), store_));
  }

 private:
  std::shared_ptr<stream::metadata::MetadataStore> store_;
};

// Tells the buy check's kept candles of every trade the stream writes, from
// before it is sent until it is answered; a write that ends without an
// answer (an exception, a cancelled task) counts as failed.
class CandleBookFeed final : public stream::RawTransactionSink {
 public:
  explicit CandleBookFeed(std::shared_ptr<stream::RawTransactionSink> store) : store_(std::move(store)) {}

  runtime::Task<runtime::Status> insert_raw_transaction(const database::RawTransaction& tx) override {
    Write write(tx);
    runtime::Status stored = co_await store_->insert_raw_transaction(tx);
    write.stored = stored.ok();
    co_return stored;
  }

  // A held trade reads as stored from its queueing on, so the books take it
  // in then; should its write fail, the deletion that counts makes them read
  // again.
  std::unique_ptr<Hold> hold(const database::RawTransaction& tx) override {
    auto inner = store_->hold(tx);
    if (!inner) return nullptr;
    return std::make_unique<BookHold>(std::move(inner), tx);
  }
  runtime::Task<runtime::Status> queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) override {
    auto& held = static_cast<BookHold&>(*hold);
    runtime::Task<runtime::Status> answer = store_->queue_held(std::move(held.inner), tx);
    held.write.stored = true;
    return answer;
  }

 private:
  struct Write {
    explicit Write(const database::RawTransaction& written) : tx(written) { strategy::note_trade_write_began(tx.mint); }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    ~Write() { strategy::note_trade_write_ended(tx, stored); }
    const database::RawTransaction& tx;
    bool stored = false;
  };
  struct BookHold final : Hold {
    BookHold(std::unique_ptr<Hold> held, const database::RawTransaction& held_tx)
        : inner(std::move(held)), tx(held_tx), write(tx) {}
    std::unique_ptr<Hold> inner;
    database::RawTransaction tx;
    Write write;
  };

  std::shared_ptr<stream::RawTransactionSink> store_;
};

}  // namespace

stream::WebSocketClient make_app_stream_client(std::string websocket_url, const database::DatabasePool& pool) {
  auto services = std::make_shared<stream::StreamServices>();
  auto store = std::make_shared<stream::PoolStreamStore>(pool);
  services->transactions = std::make_shared<CandleBookFeed>(store);
  services->tokens = store;
  services->cache = std::make_shared<cache::StreamCacheInvalidation>();
  services->radar = std::make_shared<radar::StreamRadar>();
  services->own_trades = std::make_shared<trading::own_tx_detector::OwnTradeQueue>(pool);
  services->events = events::get_event_emitter();
  services->gate = std::make_shared<PoolNewTokenGate>(pool);
  auto& sets = stream::metadata::MintSets::shared();
  services->anti_spam_cache = &sets.anti_spam_cache;
  services->metadata_mints = &sets.metadata_mints;
  services->radar_init_in_progress = &radar::RADAR_INIT_IN_PROGRESS;
  return stream::make_websocket_client(std::move(websocket_url), std::move(services));
}

}  // namespace quorvel::app
