#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "database/raw_transaction.hpp"

namespace quorvel::cache {

// A token's newest stored trades, as many as the pool's read of them
// answers, in the order the calculation takes them: kept for a token whose
// record running figures cannot give (a history longer than the read, or
// figures they cannot take in), so that a new trade costs a calculation
// over these rather than a read of them.
class TradeWindow {
 public:
  // From what the read answered, newest first.
  explicit TradeWindow(std::vector<database::RawTransaction> newest_first);
  // A window moved from is empty.
  TradeWindow(TradeWindow&& other) noexcept
      : kept_(std::move(other.kept_)), first_(std::exchange(other.first_, 0)), signatures_(std::move(other.signatures_)) {}
  TradeWindow& operator=(TradeWindow&& other) noexcept {
    kept_ = std::move(other.kept_);
    first_ = std::exchange(other.first_, 0);
    signatures_ = std::move(other.signatures_);
    return *this;
  }

  // Whether `tx`, stored after every trade here, is one the read would now
  // answer first, as it is: it is not older than the newest, its signature
  // is new and its figures read back unchanged.
  bool accepts(const database::RawTransaction& tx) const;
  // Takes `tx` in; past the read's bound, the trade the read leaves out goes.
  void add(database::RawTransaction tx);

  std::size_t trades() const { return kept_.size() - first_; }
  // Oldest first, and of one millisecond the one stored later first.
  std::span<const database::RawTransaction> in_time_order() const {
    return std::span<const database::RawTransaction>(kept_).subspan(first_);
  }

 private:
  // The trades from `first_` on; those before it have left and go at once
  // only now and then, so that a trade leaving costs no move of the rest.
  std::vector<database::RawTransaction> kept_;
  std::size_t first_ = 0;
  std::unordered_multiset<std::string> signatures_;
};

}  // namespace quorvel::cache
