#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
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

  // Whether `tx`, stored after every trade here, is one the read would now
  // answer first, as it is: it is not older than the newest, its signature
  // is new and its figures read back unchanged.
  bool accepts(const database::RawTransaction& tx) const;
  // Takes `tx` in; past the read's bound, the trade the read leaves out goes.
  void add(database::RawTransaction tx);

  std::size_t trades() const { return in_time_order_.size(); }
  // Oldest first, and of one millisecond the one stored later first.
  const std::vector<database::RawTransaction>& in_time_order() const { return in_time_order_; }

 private:
  std::vector<database::RawTransaction> in_time_order_;
  std::unordered_multiset<std::string> signatures_;
};

}  // namespace quorvel::cache
