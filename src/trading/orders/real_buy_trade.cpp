/*
 * Buys a token with the unlocked wallet's SOL in one pass. The shared start check supplies the
 * pool and keys, the spread gate may refuse the buy unless it is skipped, and the swap's outcome
 * then becomes the JSON answer. A refusal by either check returns before the swap call. After the
 * swap, a failure can book a fee and record the failed buy for the mint, while a success refreshes
 * the wallet balance.
 */
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "solana/lamports.hpp"
#include "trading/orders/buy_spread_gate.hpp"
#include "trading/orders/post_trade_balance.hpp"
#include "trading/orders/real_trade_support.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "utils/plain_number.hpp"

namespace quorvel::trading {
namespace {

using swap::jupiter_ultra::UltraHttpClient;

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

// The default threshold stands unless a stored one is read: a missing pool and an empty reading
// both keep it. The last log line runs on every path, so it shows the default too.
runtime::Task<double> max_spread_threshold() {
  double threshold = kDefaultMaxSpreadPercent;
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) {
    kLog.info("⚠️ [REAL-BUY-JUPITER] DB pool unavailable, using default 10%");
  } else {
    const std::optional<double> stored = co_await stored_max_spread(*pool);
    if (stored) {
      threshold = *stored;
    } else {
      kLog.info("⚠️ [REAL-BUY-JUPITER] Failed to load config, using default 10%");
    }
  }
  kLog.info("📊 [REAL-BUY-JUPITER] Max spread threshold from config: {:.1f}%", threshold);
  co_return threshold;
}

// The percentage fills two places. For 12.5, 10 and 0.0125 the text reads "Spread (12.50%) exceeds
// configured threshold (10.0%). You would lose 0.012500 SOL (12.50%) instantly."
std::string spread_too_high(double percent, double threshold, double loss_sol) {
  return fmt::format(
      "🚫 TRADE BLOCKED: Spread ({:.2f}%) exceeds configured threshold ({:.1f}%). You would lose {:.6f} SOL "
      "({:.2f}%) instantly. Token has poor liquidity or is on bonding curve.",
      percent, threshold, loss_sol, percent);
}

// The fields are positional, and the message builder goes in as a function for the shared gate to
// use.
constexpr SpreadGateWording kRealBuyWording{"REAL-BUY-JUPITER", "TRADE", "trade", "trade", "trade", spread_too_high};

runtime::Task<runtime::Status> check_spread(const UltraHttpClient& client, const std::string& mint, double amount_sol,
                                   const std::string& taker) {
  kLog.info("🛡️ [REAL-BUY-JUPITER] Running spread check before execution...");
  const double threshold = co_await max_spread_threshold();
  co_return co_await pass_spread_gate(client, mint, amount_sol, taker, threshold, kRealBuyWording);
}

}  // namespace

// The unnamed string and double are ignored but keep their places in the argument list. The
// strings are taken by value, so the coroutine owns them across its suspensions.
runtime::Task<runtime::Result<nlohmann::json>> execute_real_buy_trade(std::string mint, std::string symbol, std::string,
                                                             double amount_sol, double, bool skip_spread_check) {
  kLog.info("🚀 [REAL-BUY-JUPITER] {} ({}) - Amount: {} SOL {}", symbol, mint, utils::plain_number(amount_sol),
            skip_spread_check ? "(MANUAL - spread check skipped)" : "");
  runtime::Result<RealTradeStart> start = co_await begin_real_trade(mint, amount_sol);
  if (!start.ok()) co_return runtime::Result<nlohmann::json>::failure(start.error());
  // This refers into `start`, which therefore has to stay alive until the balance refresh at the
  // end has used the public key.
  WalletKeys& keys = start->keys;

  // The swap takes whole lamports, 1,000,000,000 to the SOL, so 0.5 SOL is sent as 500,000,000.
  // The spread check takes the SOL amount itself.
  const std::uint64_t lamports = solana::sol_to_lamports(amount_sol);
  kLog.info("🔑 [REAL-BUY-JUPITER] Using wallet: {}", keys.public_key);
  kLog.info("💰 [REAL-BUY-JUPITER] Amount: {} lamports ({} SOL)", lamports, utils::plain_number(amount_sol));
  const UltraHttpClient client = swap::jupiter_ultra::create_ultra_http_client();
  if (skip_spread_check) {
    kLog.info("🎯 [MANUAL-TRADE] Spread check SKIPPED - user has full control");
  } else {
    const runtime::Status spread = co_await check_spread(client, mint, amount_sol, keys.public_key);
    if (!spread.ok()) co_return runtime::Result<nlohmann::json>::failure(spread.error());
  }

  kLog.info("📡 [REAL-BUY-JUPITER] Sending transaction to Jupiter Ultra API...");
  // The private key is moved into the swap and must not be read from `keys` afterwards. The public
  // key stays usable.
  auto exchanged = co_await swap::jupiter_ultra::execute_ultra_buy(
      client, mint, lamports, keys.public_key, std::move(keys.private_key), swap::jupiter_ultra::configured_referral());
  // A failed buy leaves no trade: the transaction's signature names its fee.
  if (exchanged.ok()) {
    co_await book_failed_swap_fee("REAL-BUY-JUPITER", exchanged, exchanged->signature.value_or(""));
  }
  // This moves `exchanged` away, so the fee booking, which reads it, has to come first.
  runtime::Result<nlohmann::json> result = swap_result("REAL-BUY-JUPITER", std::move(exchanged));
  if (!result.ok()) {
    // A swap that may still land holds its mint through its unsettled trade
    // instead; a failed one must not be asked for again at the next price.
    if (!swap::jupiter_ultra::unsettled_swap_signature(result.error())) {
      co_await record_failed_buy_swap(mint, result.error());
    }
    co_return result;
  }
  // The refresh's outcome never changes the buy's answer.
  (void)co_await refresh_balance_after_trade(start->pool, keys.public_key);
  co_return result;
}

}  // namespace quorvel::trading
