#pragma once

#include <string>
#include <vector>

#include "database/pool/database_pool.hpp"
#include "stream/metadata/metadata_store.hpp"

// The metadata store served by the pool.
namespace quorvel::stream::metadata {

class PoolMetadataStore final : public stream::metadata::MetadataStore {
 public:
  explicit PoolMetadataStore(database::DatabasePool pool) : pool_(std::move(pool)) {}

  runtime::Task<runtime::Result<bool>> has_token_metadata(std::string mint) override;
  runtime::Task<runtime::Status> insert_token_metadata(stream::metadata::TokenMetadata row) override;
  runtime::Task<runtime::Result<std::vector<std::string>>> list_metadata_mints() override;

 private:
  database::DatabasePool pool_;
};

// The metadata store of the process's pool; null before there is one.
stream::metadata::MetadataStoreProvider pool_metadata_store_provider();

}  // namespace quorvel::stream::metadata
