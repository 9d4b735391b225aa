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
  // `tx` in the form a read of its mint lists it.
  void add(const RawTransaction& tx);
  // The oldest held trade of the signature of `tx` becomes `tx` (its score
  // known once it is queued), or is taken out.
  void update(const RawTransaction& tx);
  void remove(const RawTransaction& tx);
  // Of `mint`, in the order they were added.
  std::vector<RawTransaction> of(const std::string& mint) const;
  bool any_of(const std::string& mint) const;

 private:
  // Under the mutex.
  RawTransaction* oldest_of(const RawTransaction& tx);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<RawTransaction>> by_mint_;
};

// `stored`, a read of one mint's trades (newest first unless `oldest_first`,
// at most `limit`), begun after `queued` was taken, with the queued trades
// in as their writes will leave them: a queued trade replaces the stored row
// of its signature, and of one time stamp the one stored later lists first
// when newest first.
std::vector<RawTransaction> with_queued(std::vector<RawTransaction> stored, const std::vector<RawTransaction>& queued,
                                        std::uint64_t limit, bool oldest_first = false);

}  // namespace quorvel::database
