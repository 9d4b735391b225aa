#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/mutex.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/metadata/metadata_store.hpp"

namespace quorvel::stream::metadata {

// A set of mint addresses behind its own asynchronous mutex.
class MintSet {
 public:
  using Mints = std::unordered_set<std::string>;

  runtime::Task<void> insert(std::string mint);
  runtime::Task<bool> contains(std::string mint);
  runtime::Task<bool> erase(std::string mint);
  // Afterwards the set holds exactly `mints`.
  runtime::Task<void> assign(Mints mints);
  runtime::Task<Mints> snapshot();
  // For callers that test and change under one lock.
  runtime::AsyncMutex<Mints>& guarded() { return mints_; }

 private:
  runtime::AsyncMutex<Mints> mints_;
};

// The two sets that admit a token's trades: a mint in both has been screened
// and has (or had) its metadata stored.
class MintSets {
 public:
  MintSet anti_spam_cache;
  MintSet metadata_mints;

  // The process's sets.
  static MintSets& shared();

  // Marks the mint in both sets, one after the other.
  runtime::Task<void> add_to_anti_spam_cache(std::string mint);
  // Waits up to 50 tries, 100 ms apart, for the pool, then fills both sets
  // with the mints of tokens_metadata.
  runtime::Task<runtime::Status> initialize_metadata_cache(MetadataStoreProvider pool);
  // Makes both sets equal to the mints of tokens_metadata.
  runtime::Task<runtime::Status> sync_metadata_cache(MetadataStoreProvider pool);

 private:
  runtime::Task<void> assign_both(std::vector<std::string> mints);
};

// METADATA_MINTS of the process, for the admission of trades.
MintSet& get_metadata_mints();

}  // namespace quorvel::stream::metadata
