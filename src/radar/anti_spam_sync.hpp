#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/metadata/metadata_store.hpp"
#include "stream/metadata/mint_sets.hpp"

namespace quorvel::radar {

inline constexpr std::chrono::seconds kAntiSpamSyncPeriod{300};

// Makes both of the process's anti-spam mint sets equal to the mints of the
// stored token metadata, one set's lock at a time; a failed read changes
// neither ("Database pool not available", "Failed to sync cache: {}").
runtime::Task<runtime::Status> sync_metadata_cache_with_database();

// The anti-spam cache of the stream: its refill command and the sync loop
// that the first successful refill starts.
class AntiSpamCache {
 public:
  AntiSpamCache(stream::metadata::MintSets& sets, stream::metadata::MetadataStoreProvider pool)
      : sets_(sets), pool_(std::move(pool)) {}

  // Fills both sets from the stored metadata, waiting up to 5 s for the pool.
  // The loop starts once however often this succeeds: each extra loop would
  // repeat the same full read every period.
  runtime::Task<runtime::Result<std::string>> initialize();

  // Reconciles the sets with the stored metadata at once, then on a 300 s
  // grid that skips the points it misses; results are dropped. Never returns.
  runtime::Task<void> sync_loop();

 private:
  stream::metadata::MintSets& sets_;
  stream::metadata::MetadataStoreProvider pool_;
  std::atomic<bool> loop_started_{false};
};

// The process's, over the shared mint sets and the process's pool.
AntiSpamCache& anti_spam_cache();

}  // namespace quorvel::radar
