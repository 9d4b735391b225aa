#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stream/stream_services.hpp"

namespace quorvel::fakes {

// Every service message processing uses, in memory, recording each call.
// Make it with std::make_shared; services() hands out views of it. A failure
// text set in `fail` makes that operation answer it ("insert_raw_transaction",
// "get_token_metadata", "update_dev_initial_buy", ... by operation name).
class FakeStreamBackend : public std::enable_shared_from_this<FakeStreamBackend>,
                          public stream::RawTransactionSink,
                          public stream::TokenRowStore,
                          public stream::TokenCacheInvalidation,
                          public stream::RadarTransactions,
                          public stream::OwnTradeDetection,
                          public events::EventEmitter,
                          public stream::NewTokenGate {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  stream::StreamServices services();

  // Rows the gate stores and marks in both sets when a creation of that mint
  // arrives; a creation of any other mint is only recorded.
  void gate_admits(std::string mint, stream::TokenMetadataFields row);
  // A metadata row, as if stored earlier.
  void put_row(std::string mint, stream::TokenMetadataFields row);
  // The row gone, as after the token's deletion.
  void remove_row(const std::string& mint);
  // Marks a mint in both sets, as the gate would.
  void mark(const std::string& mint);
  void fail(std::string operation, std::string error);

  std::vector<database::RawTransaction> inserted() const;
  std::size_t inserted_count() const;
  std::vector<Event> events(std::string_view name = {}) const;
  std::vector<std::string> console() const;
  // Calls other than inserts and reads, as "operation mint [value]".
  std::vector<std::string> calls() const;
  // Every write in the order it reached the store (a queued one when
  // queued): inserts as "insert signature [score]", the others as in calls().
  std::vector<std::string> writes() const;
  std::vector<stream::metadata::NewToken> gate_starts() const;
  std::vector<database::RawTransaction> radar_calls() const;
  std::optional<stream::TokenMetadataFields> row(const std::string& mint) const;
  std::size_t metadata_reads() const;

  stream::metadata::MintSet anti_spam_cache;
  stream::metadata::MintSet metadata_mints;
  std::atomic<bool> radar_init_in_progress{false};
  std::atomic<std::int64_t> now_ms{1'700'000'100'000};
  std::optional<std::string> wallet;
  std::vector<std::string> listed_metadata_mints;
  std::vector<std::string> listed_trade_mints;
  // Set before the services are used: the store holds trades and holdings
  // for reads before their writes, as the pool does, and the radar hands
  // back `radar_score` for a held trade's row.
  bool holds_writes = false;
  double radar_score = 0.0;

  // The interfaces.
  runtime::Task<runtime::Status> insert_raw_transaction(const database::RawTransaction& tx) override;
  std::unique_ptr<stream::WriteHold> hold(const database::RawTransaction& tx) override;
  runtime::Task<runtime::Status> queue_held(std::unique_ptr<stream::WriteHold> hold, database::RawTransaction tx) override;
  std::unique_ptr<stream::WriteHold> hold_dev_initial_buy(const std::string& mint, double value) override;
  runtime::Task<runtime::Status> queue_held_dev_initial_buy(std::unique_ptr<stream::WriteHold> hold, std::string mint,
                                                   double value) override;
  runtime::Task<Handled> process_held_radar_transaction(const database::RawTransaction& tx) override;
  runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() override;
  runtime::Task<runtime::Result<std::vector<std::string>>> list_trade_mints() override;
  runtime::Task<runtime::Result<std::optional<stream::TokenMetadataFields>>> get_token_metadata(std::string mint) override;
  runtime::Task<runtime::Status> update_initial_bonding_curve_supply(std::string mint, double value) override;
  runtime::Task<runtime::Status> update_dev_initial_buy(std::string mint, double value) override;
  runtime::Task<runtime::Status> set_creation_block(std::string mint, std::int64_t block) override;
  runtime::Task<runtime::Status> calculate_bundle_count(std::string mint) override;
  runtime::Task<runtime::Status> invalidate_cached_token(std::string mint) override;
  runtime::Task<runtime::Status> process_radar_transaction(const database::RawTransaction& tx) override;
  std::optional<std::string> wallet_public_key() override;
  runtime::Task<runtime::Status> detect_own_buy_transaction(const database::RawTransaction& tx,
                                                   const std::string& wallet_key) override;
  runtime::Task<runtime::Status> process_own_sell_transaction(const database::RawTransaction& tx,
                                                     const std::string& wallet_key) override;
  runtime::Status emit(std::string_view event, const nlohmann::json& payload) const override;
  runtime::Status emit(std::string_view event, const events::JsonText& payload) const override;
  void start(stream::metadata::NewToken token) override;

 private:
  runtime::Status outcome(const std::string& operation) const;
  runtime::Status record_call(const std::string& operation, const std::string& mint, const std::string& value = {});
  runtime::Status record_insert(const database::RawTransaction& tx);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::vector<database::RawTransaction> inserted_;
  std::vector<database::RawTransaction> radar_;
  std::map<std::string, stream::TokenMetadataFields> rows_;
  std::map<std::string, stream::TokenMetadataFields> gate_rows_;
  mutable std::vector<Event> events_;
  std::vector<std::string> console_;
  std::vector<std::string> calls_;
  std::vector<std::string> writes_;
  std::vector<stream::metadata::NewToken> gate_starts_;
  std::size_t metadata_reads_ = 0;
};

}  // namespace quorvel::fakes
