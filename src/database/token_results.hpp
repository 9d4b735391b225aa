#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Answers of the token-data methods of Database.
namespace quorvel::database {

// First and last trade time of a token, milliseconds.
struct TransactionSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;

  bool operator==(const TransactionSpan&) const = default;
};

struct BuySellCounts {
  std::int32_t buys = 0;
  std::int32_t sells = 0;
  // buys / sells; buys itself without sells.
  double ratio = 0.0;

  bool operator==(const BuySellCounts&) const = default;
};

struct BuySellTotals {
  std::int32_t buys = 0;
  std::int32_t sells = 0;

  bool operator==(const BuySellTotals&) const = default;
};

struct TokenCountStats {
  std::int64_t total_tokens = 0;        // metadata rows
  std::int64_t total_transactions = 0;  // stored trades
  std::int64_t active_tokens_1h = 0;    // distinct mints traded in the last hour
  std::int64_t active_tokens_24h = 0;   // ... in the last 24 hours
  // Not tracked by the database; the record keeps the place for it.
  std::optional<std::string> most_active_mint;
  // The window of `active_tokens_24h`.
  double period_hours = 24.0;
};

// The buys stored in a token's creation block: its bundle count.
struct BundleBuys {
  std::int64_t count = 0;
  std::int64_t block = 0;

  bool operator==(const BundleBuys&) const = default;
};

struct ObvReading {
  double obv = 0.0;
  std::optional<double> ma_obv;

  bool operator==(const ObvReading&) const = default;
};

// SOL per token.
struct PriceStats {
  double current_price = 0.0;
  double max_price = 0.0;
  double min_price = 0.0;

  bool operator==(const PriceStats&) const = default;
};

struct CleanupCounts {
  std::uint64_t deleted = 0;    // metadata rows this call removed
  std::uint64_t remaining = 0;  // metadata rows after the call

  bool operator==(const CleanupCounts&) const = default;
};

struct OrphanedTrades {
  std::uint64_t closed = 0;
  std::vector<std::string> mints;  // each mint with a closed trade, once

  bool operator==(const OrphanedTrades&) const = default;
};

}  // namespace quorvel::database
