#pragma once

#include <utility>

#include "cache/token_sources.hpp"
#include "database/pool/database_pool.hpp"
#include "database/pool/kept_reads.hpp"

namespace quorvel::cache {

// The token cache's reads served by the database pool's read worker; a
// record's metadata columns, the custom configurations and which mints have
// stored trades from memory where the pool keeps them.
class PoolTokenStore final : public TokenStoreReads {
 public:
  explicit PoolTokenStore(database::DatabasePool pool) : pool_(std::move(pool)) {}

  runtime::Task<runtime::Result<std::optional<database::RecordMetadata>>> get_record_metadata(std::string mint) const override {
    return database::read_record_metadata(pool_, std::move(mint));
  }
  runtime::Task<runtime::Result<std::vector<database::TokenMetadata>>> get_all_token_metadata() const override {
    return pool_.get_all_token_metadata();
  }
  runtime::Task<runtime::Result<std::vector<database::RawTransaction>>> get_transactions_by_mint(
      std::string mint) const override {
    return pool_.get_transactions_by_mint(std::move(mint));
  }
  runtime::Task<runtime::Result<std::vector<database::StoredToken>>> get_stored_tokens(
      std::vector<std::string> mints) const override {
    return pool_.get_stored_tokens(std::move(mints));
  }
  runtime::Task<runtime::Result<std::vector<std::string>>> mints_with_stored_transactions(
      std::vector<std::string> mints) const override {
    return database::read_mints_with_stored_trades(pool_, std::move(mints));
  }
  runtime::Task<runtime::Result<std::optional<nlohmann::json>>> get_custom_config(std::string key) const override {
    return database::read_custom_config(pool_, std::move(key));
  }

 private:
  database::DatabasePool pool_;
};

}  // namespace quorvel::cache
