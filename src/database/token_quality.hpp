#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::database {

// What the best-token cleanup knows of one token, from its stored trades.
struct TokenStanding {
  std::string mint;
  bool has_score = false;         // some trade carries a comprehensive score
  double last_price = 0.0;        // of the newest trade
  double price_change_24h = 0.0;  // percent, first to newest trade of the day
  std::int64_t holders = 0;       // distinct wallets that bought
  double volume_24h = 0.0;        // SOL traded in the day
  std::int64_t last_trade_age_ms = 0;
};

// Candidates have a score, a last price above 0.00000001 and at least 5
// holders (and, by their selection, a trade in the last 24 hours).
bool is_ranked(const TokenStanding& token);

// The sum of the six quality terms of the ranking.
int token_quality(const TokenStanding& token);

// The mints of the best `count` candidates: by quality, then price change,
// then holders, each descending.
std::vector<std::string> best_mints(std::vector<TokenStanding> tokens, std::size_t count);

}  // namespace quorvel::database
