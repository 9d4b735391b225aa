/*
 * Declares one object that gives the token stream both its transaction sink and its token row
 * store on top of a single database pool. A trade or a developer's initial buy can be held first
 * and queued later; the hold returned by the first call must be handed to the matching second
 * call.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "stream/stream_services.hpp"

// The token stream's stores, served by the pool: transactions and metadata
// fixes go to the write worker, the lookups to the read worker.
namespace quorvel::stream {

class PoolStreamStore final : public stream::RawTransactionSink, public stream::TokenRowStore {
 public:
  explicit PoolStreamStore(database::DatabasePool pool) : pool_(std::move(pool)) {}

  runtime::Task<runtime::Status> insert_raw_transaction(const database::RawTransaction& tx) override;
  // Returns null when the trade is not held; queue_held must then not be called, as it
  // dereferences its hold.
  std::unique_ptr<Hold> hold(const database::RawTransaction& tx) override;
  runtime::Task<runtime::Status> queue_held(std::unique_ptr<Hold> hold, database::RawTransaction tx) override;

  runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() override;
  runtime::Task<runtime::Result<std::vector<std::string>>> list_trade_mints() override;
  runtime::Task<runtime::Result<std::optional<stream::TokenMetadataFields>>> get_token_metadata(std::string mint) override;
  runtime::Task<runtime::Status> update_initial_bonding_curve_supply(std::string mint, double value) override;
  runtime::Task<runtime::Status> update_dev_initial_buy(std::string mint, double value) override;
  std::unique_ptr<stream::WriteHold> hold_dev_initial_buy(const std::string& mint, double value) override;
  // Takes over the hold. It must be one that hold_dev_initial_buy returned, and not null.
  runtime::Task<runtime::Status> queue_held_dev_initial_buy(std::unique_ptr<stream::WriteHold> hold, std::string mint,
                                                   double value) override;
  runtime::Task<runtime::Status> set_creation_block(std::string mint, std::int64_t block) override;
  runtime::Task<runtime::Status> calculate_bundle_count(std::string mint) override;

 private:
  // Held by value and used by both interfaces, so the object needs no outside owner for its pool
  // handle.
  database::DatabasePool pool_;
};

}  // namespace quorvel::stream
