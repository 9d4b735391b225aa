/*
 * Serves the metadata store interface by passing each call on to the database pool and returning
 * the pool's result unchanged, errors included.
 */
#include "stream/metadata/pool_metadata_store.hpp"

#include <memory>
#include <optional>

#include "database/pool/global_pool.hpp"

namespace quorvel::stream::metadata {

runtime::Task<runtime::Result<bool>> PoolMetadataStore::has_token_metadata(std::string mint) {
  co_return co_await pool_.check_token_exists_in_metadata(std::move(mint));
}

runtime::Task<runtime::Status> PoolMetadataStore::insert_token_metadata(stream::metadata::TokenMetadata row) {
  co_return co_await pool_.insert_token_metadata(std::move(row));
}

runtime::Task<runtime::Result<std::vector<std::string>>> PoolMetadataStore::list_metadata_mints() {
  co_return co_await pool_.list_metadata_mints();
}

// The global pool is looked up on each call of the returned function, not when the provider is
// made, so a provider created before the pool starts to yield stores once the pool exists.
stream::metadata::MetadataStoreProvider pool_metadata_store_provider() {
  return []() -> std::shared_ptr<stream::metadata::MetadataStore> {
    std::optional<database::DatabasePool> pool = database::get_global_database_pool();
    if (!pool) return nullptr;
    return std::make_shared<PoolMetadataStore>(std::move(*pool));
  };
}

}  // namespace quorvel::stream::metadata
