/*
 * Takes the first usable amount, remaining before original.
 */
#include "records/held_tokens.hpp"

#include <cmath>

namespace quorvel::records {
namespace {

// The finite test is needed for +infinity, which passes `> 0`; NaN fails both.
bool known_amount(double tokens) { return std::isfinite(tokens) && tokens > 0.0; }

}  // namespace

double held_token_amount(const TradeRecord& trade) {
  if (known_amount(trade.remaining_token_amount)) return trade.remaining_token_amount;
  if (known_amount(trade.original_token_amount)) return trade.original_token_amount;
  return 0.0;
}

}  // namespace quorvel::records
