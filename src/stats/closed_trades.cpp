/*
 * Picks the finished trades of one mode; the result refers into the caller's list, which must
 * outlive it and keep its elements in place.
 */
#include "stats/closed_trades.hpp"

namespace quorvel::stats {

std::vector<std::reference_wrapper<const records::TradeRecord>> filter_closed_trades_matching(
    const std::vector<records::TradeRecord>& trades, std::string_view mode) {
  std::vector<std::reference_wrapper<const records::TradeRecord>> kept;
  for (const records::TradeRecord& trade : trades) {
    if (trade.status == "closed" && trade.mode == mode) kept.emplace_back(trade);
  }
  return kept;
}

}  // namespace quorvel::stats
