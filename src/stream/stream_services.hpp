// The live stream of new tokens and trades: read, screened (metadata gate, anti-clone filter) and handed on.

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "database/raw_transaction.hpp"
#include "events/event_emitter.hpp"
#include "runtime/result.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/task.hpp"
#include "stream/metadata/mint_sets.hpp"
#include "stream/metadata/new_token_gate.hpp"
#include "stream/stream_statistics.hpp"
#include "utils/console_line.hpp"

// What message processing uses of the rest of the program. Each interface is
// as small as the stream needs; the application wires the real pool, cache,
// radar, gate and event emitter behind them.
namespace quorvel::stream {

// The fields of a token's metadata row that trade processing reads.
struct TokenMetadataFields {
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> dev_address;
  std::optional<double> total_supply;
  std::optional<double> dev_initial_buy;
  std::optional<std::int64_t> creation_block;
};

// Stores one stream transaction through the pool's write worker.
// Keeps a write's change in every read of what it changes as if committed,
// until the write, queued later, is answered, or the hold is dropped
// unqueued.
class WriteHold {
 public:
  virtual ~WriteHold() = default;
};

class RawTransactionSink {
 public:
  using Hold = WriteHold;
  virtual ~RawTransactionSink() = default;
  virtual runtime::Task<runtime::Status> insert_raw_transaction(const database::RawTransaction& tx) = 0;
  // None where reads would see the trade only once its write has committed.
  virtual std::unique_ptr<Hold> hold(const database::RawTransaction& /*tx*/) { return nullptr; }
  // Queues the write of the held `tx` before it returns; the task only
  // waits for the answer. Only for a hold this sink gave.
  virtual runtime::Task<runtime::Status> queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) {
    (void)hold;
    co_return co_await insert_raw_transaction(tx);
  }
};

// The token tables as the stream reads and changes them through the pool.
class TokenRowStore {
 public:
  virtual ~TokenRowStore() = default;
  virtual runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() = 0;
  // The mint of every stored trade, open or closed.
  virtual runtime::Task<runtime::Result<std::vector<std::string>>> list_trade_mints() = 0;
  // None when the mint has no metadata row.
  virtual runtime::Task<runtime::Result<std::optional<TokenMetadataFields>>> get_token_metadata(std::string mint) = 0;
  virtual runtime::Task<runtime::Status> update_initial_bonding_curve_supply(std::string mint, double value) = 0;
  virtual runtime::Task<runtime::Status> update_dev_initial_buy(std::string mint, double value) = 0;
  // A developer's new holding, read from the row from here on; none where
  // reads would see it only once committed. Its write is queued by the
  // second call before it returns; the task only waits for the answer.
  virtual std::unique_ptr<WriteHold> hold_dev_initial_buy(const std::string& /*mint*/, double /*value*/) {
    return nullptr;
  }
  virtual runtime::Task<runtime::Status> queue_held_dev_initial_buy(std::unique_ptr<WriteHold> hold, std::string mint,
                                                           double value) {
    (void)hold;
    co_return co_await update_dev_initial_buy(std::move(mint), value);
  }
  // Keeps the first block given.
  // The two writes below are queued by the call itself, in call order; the
  // task only waits for the outcome, so a caller may await it later.
  virtual runtime::Task<runtime::Status> set_creation_block(std::string mint, std::int64_t block) = 0;
  // Recounts the stored buys in the mint's creation block.
  virtual runtime::Task<runtime::Status> calculate_bundle_count(std::string mint) = 0;
};

// Drops a mint's entry from the token cache.
class TokenCacheInvalidation {
 public:
  virtual ~TokenCacheInvalidation() = default;
  virtual runtime::Task<runtime::Status> invalidate_cached_token(std::string mint) = 0;
  // After the developer's trade `signature`, stored, changed the token's
  // metadata row: the record goes, and that trade's own road may go on from
  // what the cache keeps of the token's trades.
  virtual runtime::Task<runtime::Status> invalidate_after_developer_trade(std::string mint, std::string /*signature*/) {
    return invalidate_cached_token(std::move(mint));
  }
};

// The radar's handling of a stored transaction: recalculates the token's
// record and score in the cache and sends "individual-token-update".
class RadarTransactions {
 public:
  // The radar's outcome, and its writes that nothing after it on the road
  // reads: queued, their outcome left for later.
  struct Handled {
    runtime::Status status;
    std::optional<runtime::Task<void>> settling;
    // The score to store with the trade's row, when the caller stores it.
    std::optional<double> score;
  };

  virtual ~RadarTransactions() = default;
  virtual runtime::Task<runtime::Status> process_radar_transaction(const database::RawTransaction& tx) = 0;
  virtual runtime::Task<Handled> process_radar_transaction_queued(const database::RawTransaction& tx) {
    co_return Handled{co_await process_radar_transaction(tx), std::nullopt, std::nullopt};
  }
  // As process_radar_transaction_queued for a trade held, not yet stored:
  // the score is left for the caller to store with the row.
  virtual runtime::Task<Handled> process_held_radar_transaction(const database::RawTransaction& tx) {
    return process_radar_transaction_queued(tx);
  }
};

// The detectors of the wallet's own trades.
class OwnTradeDetection {
 public:
  virtual ~OwnTradeDetection() = default;
  // The wallet's public key while a wallet key is cached and the global pool
  // exists; none otherwise, which skips both checks.
  virtual std::optional<std::string> wallet_public_key() = 0;
  virtual runtime::Task<runtime::Status> detect_own_buy_transaction(const database::RawTransaction& tx,
                                                           const std::string& wallet) = 0;
  virtual runtime::Task<runtime::Status> process_own_sell_transaction(const database::RawTransaction& tx,
                                                             const std::string& wallet) = 0;
};

// The new-token gate: metadata, clone check, marking of the mint sets.
class NewTokenGate {
 public:
  virtual ~NewTokenGate() = default;
  // Starts the gate as a task of its own and returns at once.
  // The application's gate runs stream::metadata::fetch_metadata_and_check_clone.
  virtual void start(stream::metadata::NewToken token) = 0;
};

struct StreamServices {
  std::shared_ptr<RawTransactionSink> transactions;
  std::shared_ptr<TokenRowStore> tokens;
  std::shared_ptr<TokenCacheInvalidation> cache;
  // Null skips the radar (tests of the stream alone).
  std::shared_ptr<RadarTransactions> radar;
  std::shared_ptr<OwnTradeDetection> own_trades;
  std::shared_ptr<const events::EventEmitter> events;
  std::shared_ptr<NewTokenGate> gate;
  // Trades are admitted only for mints held by both sets.
  stream::metadata::MintSet* anti_spam_cache = nullptr;
  stream::metadata::MintSet* metadata_mints = nullptr;
  // While set (the radar initialises), trades are still stored but their
  // "transaction-update" is held back.
  const std::atomic<bool>* radar_init_in_progress = nullptr;
  // The synchronised clock, in milliseconds.
  std::function<std::int64_t()> now_ms = runtime::synced_now_ms;
  // Diagnostic lines for standard output, never for the log file.
  std::function<void(const std::string&)> console = utils::print_console_line;
  // Shared by the copies of these services.
  std::shared_ptr<StreamStatistics> statistics = std::make_shared<StreamStatistics>();
};

}  // namespace quorvel::stream
