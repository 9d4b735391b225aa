#pragma once

#include <optional>
#include <string>

// Sales that a close makes itself: a manual close, or a sell engine's sale of
// its trade. The own-sell detector leaves them to the close, which writes the
// very trade it sold; the detector's own guess (by amount or age) could pick
// another trade of the token and close it unsold.
namespace quorvel::trading::own_tx_detector {

// While it lives, a close is selling `trade_id` of `mint`. The sale's
// signature, once recorded, is remembered after it ends: the stream may
// report the sale after the close has finished.
class CloseSale {
 public:
  CloseSale(std::string mint, std::string trade_id);
  ~CloseSale();
  CloseSale(const CloseSale&) = delete;
  CloseSale& operator=(const CloseSale&) = delete;

  void record_signature(const std::string& signature) const;

 private:
  std::string mint_;
  std::string trade_id_;
};

// The trade a close sold with `signature`; else, while a close of `mint` is
// still selling (its signature not known yet), the trade it sells.
std::optional<std::string> close_sale_trade(const std::string& mint, const std::string& signature);

}  // namespace quorvel::trading::own_tx_detector
