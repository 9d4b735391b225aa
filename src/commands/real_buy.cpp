/*
 * Carries out a real buy, from the SOL amount to the finished swap. It prepares the trade and its
 * wallet keys, converts the amount to lamports, checks the spread unless the caller skips that,
 * sends the swap and then refreshes the balance. A failure in the preparation, the spread check or
 * the swap ends the buy at that point with its error text. The spread check takes its limit from
 * the stored trading config and reports each refusal to the shared buy cooldowns before it
 * answers.
 */
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "app/log.hpp"
#include "commands/post_trade_balance.hpp"
#include "commands/real_trade_support.hpp"
#include "commands/real_trading_jupiter.hpp"
#include "database/pool/database_pool.hpp"
#include "modules/commands/lamports.hpp"
#include "modules/commands/shared_access.hpp"
#include "strategy/buy_cooldown.hpp"
#include "strategy/trading_config.hpp"
#include "trading/jupiter_ultra/spread_check.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::commands {
namespace {

using trading::jupiter_ultra::SpreadAnalysis;
using trading::jupiter_ultra::UltraHttpClient;

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

// In percent, and used when there is no pool, no readable config or no stored one. The two log
// lines in max_spread_threshold spell out 10%, so they must change along with this value.
constexpr double kDefaultMaxSpreadPercent = 10.0;

// A failed spread check is known here only by its text, so a rate limit is told apart by
// substrings. One match is enough, and case matters: a text with "429" or "Rate limit" matches,
// "timeout" does not.
bool is_rate_limit(std::string_view error) {
  return error.find("429") != std::string_view::npos || error.find("Rate limit") != std::string_view::npos ||
         error.find("Too Many Requests") != std::string_view::npos;
}

// Has no error result: trouble with the database yields the default limit, so the spread check
// still runs instead of being dropped.
runtime::Task<double> max_spread_threshold() {
  double threshold = kDefaultMaxSpreadPercent;
  const std::shared_ptr<database::DatabasePool> pool = co_await modules::commands::get_database_pool();
  if (!pool) {
    kLog.info("⚠️ [REAL-BUY-JUPITER] DB pool unavailable, using default 10%");
  } else {
    const auto config = co_await pool->get_global_trading_config();
    // A failed read and a config that was never stored are treated alike. ok() has to be tested
    // first, because has_value() looks inside the result.
    if (config.ok() && config->has_value()) {
      threshold = (*config)->max_spread_percentage;
    } else {
      kLog.info("⚠️ [REAL-BUY-JUPITER] Failed to load config, using default 10%");
    }
  }
  kLog.info("📊 [REAL-BUY-JUPITER] Max spread threshold from config: {:.1f}%", threshold);
  co_return threshold;
}

// A buy never goes ahead without a spread result; each refusal slows the
// buy engine's later attempts on the mint.
runtime::Task<Status> check_spread(const UltraHttpClient& client, const std::string& mint, double amount_sol,
                                   const std::string& taker) {
  kLog.info("🛡️ [REAL-BUY-JUPITER] Running spread check before execution...");
  const double threshold = co_await max_spread_threshold();
  const Result<SpreadAnalysis> spread =
      co_await trading::jupiter_ultra::check_token_spread(client, mint, amount_sol, taker);
  const strategy::BuyCooldownManager& cooldowns = strategy::BUY_COOLDOWN_MANAGER;
  if (!spread.ok()) {
    const std::string& failure = spread.error();
    kLog.warn("⚠️ [REAL-BUY-JUPITER] Spread check failed: {}", failure);
    // This case must come before the general one, since the two record different outcomes with the
    // cooldowns: a rate limit carries no detail, any other failure carries its text.
    if (is_rate_limit(failure)) {
      kLog.warn("🚨 [RATE-LIMIT] Jupiter API rate limited - BLOCKING trade");
      co_await cooldowns.record_result(mint, strategy::buy_attempt::RateLimited{});
      co_return Status::failure("🚫 TRADE BLOCKED: Jupiter API rate limited (429). System will pause for 2 minutes.");
    }
    kLog.error("❌ [SPREAD-CHECK-ERROR] Unknown error - BLOCKING trade for safety");
    co_await cooldowns.record_result(mint, strategy::buy_attempt::Error{failure});
    co_return Status::failure(fmt::format(
        "🚫 TRADE BLOCKED: Spread check failed ({}). Will not trade without spread verification.", failure));
  }
  const double percent = spread->spread_percentage;
  // Only a spread strictly above the limit is refused. With a limit of 10.0, a spread of 10.0
  // passes and 10.1 is blocked.
  if (percent > threshold) {
    const std::string refusal = fmt::format(
        "🚫 TRADE BLOCKED: Spread ({:.2f}%) exceeds configured threshold ({:.1f}%). You would lose {:.6f} SOL "
        "({:.2f}%) instantly. Token has poor liquidity or is on bonding curve.",
        percent, threshold, spread->loss_sol, percent);
    kLog.warn("{}", refusal);
    // Recorded with the measured percentage and awaited before the refusal is returned, so the
    // cooldown is noted by the time the caller sees the failure.
    co_await cooldowns.record_result(mint, strategy::buy_attempt::SpreadFailed{percent});
    co_return Status::failure(refusal);
  }
  kLog.info("✅ [REAL-BUY-JUPITER] Spread check PASSED ({:.2f}% < {:.1f}%)", percent, threshold);
  kLog.info("   Spread within acceptable threshold - safe to trade!");
  co_return Status{};
}

}  // namespace

// The unnamed parameters receive the token's name and price from the callers and are not used: the
// swap is sized by amount_sol alone.
runtime::Task<Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol, std::string,
                                                             double amount_sol, double, bool skip_spread_check) {
  kLog.info("🚀 [REAL-BUY-JUPITER] {} ({}) - Amount: {} SOL {}", symbol, mint, utils::plain_number(amount_sol),
            skip_spread_check ? "(MANUAL - spread check skipped)" : "");
  Result<RealTradeStart> start = co_await begin_real_trade(mint, amount_sol);
  if (!start.ok()) co_return Result<nlohmann::json>::failure(start.error());
  // Refers into start, so start must stay alive and unmoved until the balance refresh at the end.
  WalletKeys& keys = start->keys;

  // The swap takes whole lamports, of which one SOL has 1,000,000,000: 0.5 SOL is 500,000,000.
  const std::uint64_t lamports = modules::commands::sol_to_lamports(amount_sol);
  kLog.info("🔑 [REAL-BUY-JUPITER] Using wallet: {}", keys.public_key);
  kLog.info("💰 [REAL-BUY-JUPITER] Amount: {} lamports ({} SOL)", lamports, utils::plain_number(amount_sol));
  // The spread check and the swap share this one client.
  const UltraHttpClient client = trading::jupiter_ultra::create_ultra_http_client();
  if (skip_spread_check) {
    kLog.info("🎯 [MANUAL-TRADE] Spread check SKIPPED - user has full control");
  } else {
    const Status spread = co_await check_spread(client, mint, amount_sol, keys.public_key);
    if (!spread.ok()) co_return Result<nlohmann::json>::failure(spread.error());
  }

  kLog.info("📡 [REAL-BUY-JUPITER] Sending transaction to Jupiter Ultra API...");
  // The private key is given away by move and must not be read from keys after this call. The
  // public key is still needed for the balance refresh.
  auto exchanged = co_await trading::jupiter_ultra::execute_ultra_buy(
      client, mint, lamports, keys.public_key, std::move(keys.private_key), trading::jupiter_ultra::configured_referral());
  Result<nlohmann::json> result = swap_result("REAL-BUY-JUPITER", std::move(exchanged));
  // A failed swap leaves here, so the balance is refreshed only after a successful one.
  if (!result.ok()) co_return result;
  // The refresh's outcome never changes the buy's answer.
  (void)co_await refresh_balance_after_trade(start->pool, keys.public_key);
  co_return result;
}

}  // namespace quorvel::commands
