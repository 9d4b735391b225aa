/*
 * Decides from a token's measured spread whether a buy may go on, and feeds refusals to the shared
 * buy cooldowns. pass_spread_gate measures the spread, sorts a failed check with is_rate_limit and
 * records the matching result before it returns a failure; a passing spread leaves the cooldowns
 * untouched. record_failed_buy_swap applies the same sorting to a swap that failed.
 * stored_max_spread reads the configured threshold and may return none, so its caller needs a
 * value to fall back on.
 */
#include "trading/orders/buy_spread_gate.hpp"

#include <fmt/format.h>

#include "config/trading_config.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "swap/jupiter_ultra/spread_check.hpp"
#include "trading/buy/buy_cooldown.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};


}  // namespace

bool is_rate_limit(std::string_view error) {
  return error.find("429") != std::string_view::npos || error.find("Rate limit") != std::string_view::npos ||
         error.find("Too Many Requests") != std::string_view::npos;
}

runtime::Task<void> record_failed_buy_swap(const std::string& mint, const std::string& error) {
  if (is_rate_limit(error)) {
    co_await trading::BUY_COOLDOWN_MANAGER.record_result(mint, buy_attempt::RateLimited{});
  } else {
    co_await trading::BUY_COOLDOWN_MANAGER.record_result(mint, buy_attempt::Error{error});
  }
}

runtime::Task<std::optional<double>> stored_max_spread(const database::DatabasePool& pool) {
  const auto config = co_await pool.get_global_trading_config();
  if (!config.ok() || !config->has_value()) co_return std::nullopt;
  co_return (*config)->max_spread_percentage;
}

runtime::Task<runtime::Status> pass_spread_gate(const swap::jupiter_ultra::UltraHttpClient& client, const std::string& mint,
                                       double amount_sol, const std::string& taker, double threshold_percent,
                                       const SpreadGateWording& wording) {
  const runtime::Result<swap::jupiter_ultra::SpreadAnalysis> spread =
      co_await swap::jupiter_ultra::check_token_spread(client, mint, amount_sol, taker);
  const trading::BuyCooldownManager& cooldowns = trading::BUY_COOLDOWN_MANAGER;
  if (!spread.ok()) {
    const std::string& failure = spread.error();
    kLog.warn("⚠️ [{}] Spread check failed: {}", wording.tag, failure);
    // Sorted out before the general case because a rate limit concerns the API and not the mint,
    // so it is recorded as RateLimited instead of Error.
    if (is_rate_limit(failure)) {
      kLog.warn("🚨 [RATE-LIMIT] Jupiter API rate limited - BLOCKING {}", wording.activity);
      co_await cooldowns.record_result(mint, buy_attempt::RateLimited{});
      co_return runtime::Status::failure(fmt::format(
          "🚫 {} BLOCKED: Jupiter API rate limited (429). System will pause for 2 minutes.", wording.blocked));
    }
    kLog.error("❌ [SPREAD-CHECK-ERROR] Unknown error - BLOCKING {} for safety", wording.activity);
    // A check without a result refuses the buy, since an unmeasured spread must not count as a low
    // one.
    co_await cooldowns.record_result(mint, buy_attempt::Error{failure});
    co_return runtime::Status::failure(fmt::format("🚫 {} BLOCKED: Spread check failed ({}). Will not {} without spread verification.",
                                          wording.blocked, failure, wording.will_not));
  }
  const double percent = spread->spread_percentage;
  // With a threshold of 10.0, a spread of 10.0 passes and 10.1 is refused. The refusal text is
  // built once, so the log and the returned failure agree.
  if (percent > threshold_percent) {
    const std::string refusal = wording.too_high(percent, threshold_percent, spread->loss_sol);
    kLog.warn("{}", refusal);
    co_await cooldowns.record_result(mint, buy_attempt::SpreadFailed{percent});
    co_return runtime::Status::failure(refusal);
  }
  kLog.info("✅ [{}] Spread check PASSED ({:.2f}% < {:.1f}%)", wording.tag, percent, threshold_percent);
  kLog.info("   Spread within acceptable threshold - safe to {}!", wording.safe_to);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
