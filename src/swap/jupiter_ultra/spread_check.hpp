#pragma once

#include <cstdint>
#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap::jupiter_ultra {

// The estimated cost of a buy followed at once by a sell. Percentages are
// plain percent values (2.5 means 2.5 %).
struct SpreadAnalysis {
  double spread_percentage = 0.0;
  double loss_sol = 0.0;
  double investment_sol = 0.0;
  std::uint64_t tokens_from_buy = 0;  // token base units
  double estimated_sol_from_sell = 0.0;
  double buy_price_impact = 0.0;             // as quoted, sign kept
  double sell_price_impact_estimated = 0.0;  // |buy_price_impact|
  bool is_acceptable = false;                // spread below 10 %

  bool operator==(const SpreadAnalysis&) const = default;
};

// Each bound is exceeded strictly: above 30, above 10, above 5, the rest.
enum class SpreadVerdict { ExtremeDanger, HighRisk, Acceptable, Excellent };
SpreadVerdict spread_verdict(double spread_percentage);

// Asks an Ultra buy order of `amount_sol` for `taker` (nothing is signed or
// sent) and estimates the sell side from the buy's price impact; prints the
// report on standard output. Errors: "Invalid mint address", "Invalid taker
// address", the HTTP client's, "Buy quote failed: <body>", the JSON reader's,
// "Jupiter buy quote error: <message>", "No outAmount in buy quote", the
// integer reader's, "Buy quote returned 0 tokens".
runtime::Task<runtime::Result<SpreadAnalysis>> check_token_spread(const UltraHttpClient& client, std::string mint,
                                                         double amount_sol, std::string taker);

}  // namespace quorvel::swap::jupiter_ultra
