#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/token_data.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "runtime/rwlock.hpp"
#include "runtime/task.hpp"
#include "utils/bounded_map.hpp"

namespace quorvel::cache {

// Room for every token the radar shows over a day of launches, with margin;
// a record lives a day after its last write, the window of the live token
// lists.
inline constexpr std::size_t kTokenCacheCapacity = 20'000;
inline constexpr runtime::Clock::duration kTokenCacheTimeToLive = std::chrono::hours(24);

// The name the statistics give the kind of cache.
inline constexpr const char* kTokenCacheType = "sharded_ttl_cache";
// The "source" of the events that carry the token cache's own data.
inline constexpr const char* kTokenCacheSource = "token_cache";

// A concurrent map from mint to record with a capacity and a time-to-live
// counted from each write. Each shard holds an equal part of the capacity
// and drops its oldest write when full. Readers share a shard's lock; reads
// never change the cache.
class TokenCache {
 public:
  explicit TokenCache(std::size_t capacity = kTokenCacheCapacity,
                      runtime::Clock::duration time_to_live = kTokenCacheTimeToLive);

  std::optional<records::TokenData> get(const std::string& mint) const;
  // A copy of the record with the cache's count of writes when it was
  // written: records list best score first, equal scores in write order.
  struct Listed {
    records::TokenData token;
    std::uint64_t written_as = 0;
  };
  std::optional<Listed> listed(const std::string& mint) const;
  // Whether get would give a record, without copying it.
  bool contains(const std::string& mint) const;
  // A live record's mint and comprehensive score.
  struct Ranked {
    std::string mint;
    double score = 0.0;
  };
  // The live records whose score is at least `floor` (never one that is not
  // a number), best first, equal scores in the order they were written; no
  // record is copied and none below the floor is visited.
  std::vector<Ranked> ranked_at_least(double floor) const;
  // Replaces any older record of the mint.
  void insert(const std::string& mint, records::TokenData token);
  // True when a record was there.
  bool invalidate(const std::string& mint);
  // Every record stored before this call is gone when it returns.
  void invalidate_all();

  // Live records, expired ones dropped first; no record is walked.
  std::uint64_t entry_count() const;
  // Every record weighs one.
  std::uint64_t weighted_size() const { return entry_count(); }
  // Inserts and removals so far: while it stands still, every record read
  // since is as it was, but for records that expired meanwhile.
  std::uint64_t writes() const { return writes_.load(); }

 private:
  // A record's place among the others: higher scores first, then earlier
  // writes. Records whose score is not a number have none.
  struct Rank {
    double score = 0.0;
    std::uint64_t written_as = 0;  // the cache's count of writes at the record's write
    bool operator<(const Rank& other) const {
      return score > other.score || (score == other.score && written_as < other.written_as);
    }
  };
  struct Entry {
    records::TokenData token;
    runtime::Clock::time_point written;
    std::uint64_t written_as = 0;
    bool ranked = false;
    Rank rank() const { return Rank{token.comprehensive_score, written_as}; }
  };
  struct RankedEntry {
    std::string mint;
    runtime::Clock::time_point written;
  };
  struct Shard {
    explicit Shard(std::size_t capacity) : entries(capacity) {}
    mutable std::shared_mutex mutex;
    utils::BoundedMap<std::string, Entry> entries;
    // The shard's scored records in rank order, kept with the entries.
    std::map<Rank, RankedEntry> ranks;
    void unrank(const Entry& entry) {
      if (entry.ranked) ranks.erase(entry.rank());
    }
  };
  static constexpr std::size_t kShards = 16;

  Shard& shard_of(const std::string& mint) const;
  // `read` of the mint's live record, under its shard's shared lock.
  template <class Read>
  auto read_live(const std::string& mint, Read read) const -> std::optional<std::invoke_result_t<Read, const records::TokenData&>>;
  bool expired(const Entry& entry, runtime::Clock::time_point now) const;
  // Writes are in time order in a shard, so expired ones are the oldest.
  void drop_expired(Shard& shard, runtime::Clock::time_point now) const;

  runtime::Clock::duration time_to_live_;
  std::array<std::unique_ptr<Shard>, kShards> shards_;
  std::atomic<std::uint64_t> writes_{0};
};

// The process's token cache, created on first use.
std::shared_ptr<TokenCache> token_cache();

// The mints of the cached tokens, kept by insert_cached_token and
// remove_cached_token. The list of cached mints is this set; the cache
// itself is never enumerated.
using TrackedMints = std::unordered_set<std::string>;
extern runtime::AsyncRwLock<TrackedMints> TRACKED_MINTS;

// A copy of the mint's record, or none.
runtime::Task<std::optional<records::TokenData>> get_cached_token(std::string mint);
// Stores the record, then adds the mint to the tracked set.
runtime::Task<void> insert_cached_token(std::string mint, records::TokenData token);
// Removes the record, then the mint from the tracked set.
runtime::Task<void> remove_cached_token(std::string mint);
// Removes the record only, leaving the tracked set as it is, and prints
// "🔄 [CACHE] Invalidated cache for token " with the mint's first eight
// characters to standard output.
runtime::Task<runtime::Status> invalidate_cached_token(std::string mint);
// Takes from the tracked set those of the mints that still have no record
// (evicted, expired or invalidated), so that the set does not outgrow the
// cache.
runtime::Task<void> forget_lapsed_mints(std::vector<std::string> mints);
// Drops every record, then empties the tracked set.
runtime::Task<void> clear_token_cache();
// {cache_type, entry_count, weighted_size, hit_count, miss_count,
// eviction_count, timestamp}; the three counters are always 0.
runtime::Task<nlohmann::json> get_token_cache_stats();

}  // namespace quorvel::cache
