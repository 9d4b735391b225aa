#pragma once

#include <string>

namespace quorvel::trading {

// Marks a trade whose sell engine sold it (a whole sale or a take-profit
// step) but has not recorded the sale yet. While the engine keeps such a sale
// in its memory only (storing it on the trade failed too), a manual close
// would find nothing of it on the trade and sell the same tokens again; it
// asks here first. Marks are process-wide; a trade stays marked while any of
// its marks lives.
class UnrecordedSale {
 public:
  explicit UnrecordedSale(std::string trade_id);

  UnrecordedSale(UnrecordedSale&& other) noexcept;
  UnrecordedSale& operator=(UnrecordedSale&&) = delete;
  UnrecordedSale(const UnrecordedSale&) = delete;
  UnrecordedSale& operator=(const UnrecordedSale&) = delete;
  ~UnrecordedSale();

 private:
  std::string trade_id_;  // empty once moved from
};

// Whether a sale of the trade by its sell engine waits for its record.
bool has_unrecorded_sale(const std::string& trade_id);

}  // namespace quorvel::trading
