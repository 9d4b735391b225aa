#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "database/record_metadata.hpp"

// The stream's changes of a token's metadata row (the developer's holding,
// the creation block) from the moment its road makes them until the answer
// to their writes: every read of the row's record columns through the pool
// takes them in, so the road need not wait for the commit. Shared by the
// pool's copies.
namespace quorvel::database {

class QueuedRowChanges {
 public:
  // Each change begun is ended once, when its write is answered or dropped.
  void dev_initial_buy_begins(const std::string& mint, double value);
  // The first block given stays, as the write keeps it.
  void creation_block_begins(const std::string& mint, std::int64_t block);
  void ends(const std::string& mint);

  struct Pending {
    std::optional<double> dev_initial_buy;
    std::optional<std::int64_t> creation_block;
    std::size_t open = 0;
  };
  // Those under way for `mint`, taken before a read of its row.
  std::optional<Pending> of(const std::string& mint) const;
  // `row` as it is once `pending` is committed; a missing row stays
  // missing, as the writes change none then.
  static void apply(const Pending& pending, std::optional<RecordMetadata>& row);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Pending> by_mint_;
};

}  // namespace quorvel::database
