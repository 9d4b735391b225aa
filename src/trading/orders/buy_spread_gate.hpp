#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::database {
class DatabasePool;
}

// The spread check that a real and a simulated buy both pass before they
// ask for a swap: never a buy without a spread result, and every refusal
// slows the buy engine's later attempts on the mint.
namespace quorvel::trading {

inline constexpr double kDefaultMaxSpreadPercent = 10.0;

// Case-sensitive, as the swap API and the HTTP layer write them: "429",
// "Rate limit" or "Too Many Requests".
bool is_rate_limit(std::string_view error);

// A buy swap that failed slows the mint's next attempts as a failed spread
// check does: RateLimited (every buy paused) for a rate limit, else Error.
runtime::Task<void> record_failed_buy_swap(const std::string& mint, const std::string& error);

// `max_spread_percentage` of the stored configuration; none without a row
// or when it cannot be read.
runtime::Task<std::optional<double>> stored_max_spread(const database::DatabasePool& pool);

// How a buy names itself in the gate's lines and refusals.
struct SpreadGateWording {
  std::string_view tag;       // "REAL-BUY-JUPITER": "⚠️ [REAL-BUY-JUPITER] Spread check failed: ..."
  std::string_view blocked;   // "TRADE": "🚫 TRADE BLOCKED: ..."
  std::string_view activity;  // "trade": "... - BLOCKING trade"
  std::string_view will_not;  // "trade": "Will not trade without spread verification."
  std::string_view safe_to;   // "trade": "... - safe to trade!"
  // The refusal of a spread above the threshold.
  std::string (*too_high)(double spread_percent, double threshold_percent, double loss_sol);
};

// Runs check_token_spread for `taker` and refuses a failed check or a
// spread strictly above `threshold_percent`, recording the outcome in the
// buy cooldowns: RateLimited for a failure naming "429", "Rate limit" or
// "Too Many Requests", Error for any other failure, SpreadFailed above the
// threshold. A passed check records nothing.
runtime::Task<runtime::Status> pass_spread_gate(const swap::jupiter_ultra::UltraHttpClient& client, const std::string& mint,
                                       double amount_sol, const std::string& taker, double threshold_percent,
                                       const SpreadGateWording& wording);

}  // namespace quorvel::trading
