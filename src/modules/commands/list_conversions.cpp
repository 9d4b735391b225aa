#include "modules/commands/list_conversions.hpp"

#include <algorithm>

namespace quorvel::modules::commands {

std::vector<TradeRecord> recent_trades(std::vector<TradeRecord> trades, std::int64_t cutoff) {
  std::erase_if(trades, [cutoff](const TradeRecord& trade) {
    const bool running = trade.status == "open" || trade.status == "partial";
    return !running && !(trade.closeDate && *trade.closeDate >= cutoff);
  });
  return trades;
}

std::vector<std::string> metadata_mints(std::vector<database::TokenMetadata> rows) {
  return mints_of(std::move(rows));
}

std::vector<ArchivedTransaction> archived_transactions(std::vector<database::RawTransaction> transactions) {
  std::vector<ArchivedTransaction> archived;
  archived.reserve(transactions.size());
  for (database::RawTransaction& tx : transactions) {
    archived.push_back({std::move(tx.signature), std::move(tx.mint), std::move(tx.trader_public_key),
                        std::move(tx.tx_type), tx.token_amount, tx.sol_amount, tx.price, tx.market_cap_sol,
                        tx.timestamp});
  }
  return archived;
}

}  // namespace quorvel::modules::commands
