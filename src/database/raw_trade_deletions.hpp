#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace quorvel::database {

namespace detail {
struct RawTradeDeletionCounts {
  std::atomic<std::uint64_t> ended{0};  // deletions that removed rows
  std::atomic<std::uint64_t> under_way{0};
};
inline RawTradeDeletionCounts& raw_trade_deletion_counts() {
  static RawTradeDeletionCounts counts;
  return counts;
}
}  // namespace detail

// How many deletions of stored raw trades this process has ended (one rolled
// back counts as well: it only costs a new read); none while one is under
// way, when a deleted row may or may not still be read.
// Figures kept from a read of stored trades note the count before the read
// and are read again once it has moved, so no deleted trade outlives its row.
inline std::optional<std::uint64_t> raw_trade_deletions() {
  auto& counts = detail::raw_trade_deletion_counts();
  // Under way first: a deletion that begins after this check has moved the
  // count by the time it commits.
  if (counts.under_way.load() > 0) return std::nullopt;
  return counts.ended.load();
}

// Spans one deletion of stored raw trades, from before its statements run to
// after they are committed or undone.
class RawTradeDeletion {
 public:
  RawTradeDeletion() { detail::raw_trade_deletion_counts().under_way.fetch_add(1); }
  RawTradeDeletion(const RawTradeDeletion&) = delete;
  RawTradeDeletion& operator=(const RawTradeDeletion&) = delete;
  ~RawTradeDeletion() {
    auto& counts = detail::raw_trade_deletion_counts();
    if (removed_ > 0) counts.ended.fetch_add(1);
    counts.under_way.fetch_sub(1);
  }

  void removed(std::int64_t rows) { removed_ += rows; }

 private:
  std::int64_t removed_ = 0;
};

}  // namespace quorvel::database
