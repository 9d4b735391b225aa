#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cache/pool_token_store.hpp"
#include "database/pool/database_pool.hpp"

namespace quorvel::bench {

// Opens a pool on `path` and makes it the token cache's store, as the
// application does; false, with the reason on standard error, when it cannot.
inline bool serve_cache_reads_from_pool(const std::string& path) {
  auto pool = database::DatabasePool::create(path);
  if (!pool.ok()) {
    std::fprintf(stderr, "pool: %s\n", pool.error().c_str());
    return false;
  }
  cache::set_pool_token_store_reads(std::make_shared<cache::PoolTokenStore>(pool.value()));
  return true;
}

}  // namespace quorvel::bench
