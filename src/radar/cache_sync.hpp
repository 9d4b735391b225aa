#pragma once

#include <string>
#include <vector>

#include "database/pool/follow_up_services.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::radar {

// Recalculates and caches one stored token, then sends its record as
// "individual-token-update" whether or not the radar holds events back.
runtime::Task<runtime::Status> sync_token_into_cache(std::string mint);

// Runs the token cache's reload scan (success when one is running already).
runtime::Task<runtime::Status> sync_new_tokens_to_cache();

// What the pool's follow-up work does to the token cache and the radar.
class RadarTokenCacheSync final : public database::TokenCacheSync {
 public:
  runtime::Task<void> remove_cached_token(std::string mint) override;
  runtime::Task<runtime::Status> emit_cache_tokens_removed(std::vector<std::string> mints) override;
  runtime::Task<runtime::Status> sync_token_into_cache(std::string mint) override;
  runtime::Task<runtime::Status> sync_new_tokens_to_cache() override;
};

}  // namespace quorvel::radar
