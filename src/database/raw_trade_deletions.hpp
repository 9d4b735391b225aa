#pragma once

#include <atomic>
#include <cstdint>

namespace quorvel::database {

// How many deletions of stored raw trades this process has committed.
// Figures kept from a read of stored trades note the count before the read
// and are read again once it has moved, so no deleted trade outlives its row.
inline std::atomic<std::uint64_t>& raw_trade_deletion_count() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

inline std::uint64_t raw_trade_deletions() { return raw_trade_deletion_count().load(); }

// Called once the deletion is committed: a read that sees the new count
// then sees the rows gone.
inline void note_raw_trades_deleted(std::int64_t rows) {
  if (rows > 0) raw_trade_deletion_count().fetch_add(1);
}

}  // namespace quorvel::database
