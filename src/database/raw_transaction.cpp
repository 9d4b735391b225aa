#include "database/raw_transaction.hpp"

namespace quorvel::database {

std::vector<const RawTransaction*> filter_buy_sell_transactions(const std::vector<RawTransaction>& transactions) {
  std::vector<const RawTransaction*> kept;
  for (const auto& t : transactions) {
    if (t.tx_type == "buy" || t.tx_type == "sell") kept.push_back(&t);
  }
  return kept;
}

}  // namespace quorvel::database
