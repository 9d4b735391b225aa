#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/raw_transaction.hpp"

// The stream's trades between the moment the road holds them and the answer
// to their write: every read of a mint's trades through the pool takes them
// in as stored, so the road need not wait for the write worker's commit
// before it goes on. Shared by the pool's copies.
namespace quorvel::database {

class QueuedTrades {
 public:
  // `tx` in the form a read of its mint lists it; the answer names this hold
  // alone, as a signature may be held more than once.
  std::uint64_t add(const RawTransaction& tx);
  // The hold `id` becomes `tx` (its score known once it is queued), or is
  // taken out; a hold taken out already is left alone.
  void update(std::uint64_t id, const RawTransaction& tx);
  void remove(std::uint64_t id);
  // Of `mint`, in the order they were added.
  std::vector<RawTransaction> of(const std::string& mint) const;
  bool any_of(const std::string& mint) const;

 private:
  struct Hold {
    std::uint64_t id;
    RawTransaction tx;
  };
  // Under the mutex.
  Hold* find(std::uint64_t id);

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, std::string> mint_of_;
  std::unordered_map<std::string, std::vector<Hold>> by_mint_;
};

// `stored`, a read of one mint's trades (newest first unless `oldest_first`,
// at most `limit`), begun after `queued` was taken, with the queued trades
// in as their writes will leave them: a queued trade replaces the stored row
// of its signature, and of one time stamp the one stored later lists first
// when newest first.
std::vector<RawTransaction> with_queued(std::vector<RawTransaction> stored, const std::vector<RawTransaction>& queued,
                                        std::uint64_t limit, bool oldest_first = false);

}  // namespace quorvel::database
