#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/raw_transaction.hpp"
#include "database/token_metadata.hpp"
#include "modules/trade_record.hpp"

// Narrowings of stored lists for the operations that need less of each row.
namespace quorvel::modules::commands {

// Trades still running (status exactly "open" or "partial") or closed at or
// after `cutoff` (the unit of closeDate), in order.
std::vector<TradeRecord> recent_trades(std::vector<TradeRecord> trades, std::int64_t cutoff);

// The `mint` of each row, in order; the rest of each row is dropped.
template <class Row>
std::vector<std::string> mints_of(std::vector<Row> rows) {
  std::vector<std::string> mints;
  mints.reserve(rows.size());
  for (Row& row : rows) mints.push_back(std::move(row.mint));
  return mints;
}

std::vector<std::string> metadata_mints(std::vector<database::TokenMetadata> rows);

// A stream trade as the rug-pull archive keeps it.
struct ArchivedTransaction {
  std::string signature;
  std::string mint;
  std::string trader_public_key;
  std::string tx_type;
  double token_amount = 0.0;
  double sol_amount = 0.0;
  double price = 0.0;
  double market_cap_sol = 0.0;
  std::int64_t timestamp = 0;
  bool operator==(const ArchivedTransaction&) const = default;
};

std::vector<ArchivedTransaction> archived_transactions(std::vector<database::RawTransaction> transactions);

}  // namespace quorvel::modules::commands
