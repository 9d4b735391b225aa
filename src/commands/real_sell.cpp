/*
 * Carries out a real sell, from a token amount to the finished swap. It prepares the trade and its
 * wallet keys, looks up the token's decimals, scales the amount to raw units and sends the swap. A
 * failed preparation or swap ends the sell with its error. On success the trade id is added to the
 * answer, so the caller can match it to the trade.
 */
#include <cmath>
#include <cstdint>

#include "app/log.hpp"
#include "commands/real_trade_support.hpp"
#include "commands/real_trading_jupiter.hpp"
#include "database/pool/database_pool.hpp"
#include "utils/plain_number.hpp"
#include "utils/saturating.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

constexpr std::uint8_t kDefaultDecimals = 9;

// A failed lookup and a token without stored metadata both give the default. The result scales the
// sale: each further decimal multiplies the raw amount by ten.
runtime::Task<std::uint8_t> token_decimals(const database::DatabasePool& pool, std::string mint) {
  const auto metadata = co_await pool.get_token_metadata(std::move(mint));
  if (metadata.ok() && metadata->has_value()) co_return (*metadata)->decimals;
  kLog.warn("⚠️ Token metadata not found, using default 9 decimals");
  co_return kDefaultDecimals;
}

}  // namespace

// The unnamed parameters are ignored: the sale is sized by amount_tokens and the decimals alone.
runtime::Task<Result<nlohmann::json>> execute_real_sell_trade(std::string mint, std::string symbol, std::string,
                                                              double amount_tokens, double, std::string trade_id) {
  kLog.info("🚀 [REAL-SELL-JUPITER] {} ({}) - Amount: {} tokens", symbol, mint, utils::plain_number(amount_tokens));
  Result<RealTradeStart> start = co_await begin_real_trade(mint, amount_tokens);
  if (!start.ok()) co_return Result<nlohmann::json>::failure(start.error());
  WalletKeys& keys = start->keys;

  const std::uint8_t decimals = co_await token_decimals(*start->pool, mint);
  // 1.5 tokens with 6 decimals become 1.5 * 10^6 = 1,500,000 raw units. A plain cast of a double
  // outside the 64-bit range is undefined behaviour in C++, hence the saturating helper.
  const std::uint64_t raw_amount = utils::saturating_u64(amount_tokens * std::pow(10.0, decimals));
  kLog.info("🔑 [REAL-SELL-JUPITER] Using wallet: {}", keys.public_key);
  kLog.info("📊 [REAL-SELL-JUPITER] Token decimals: {}", decimals);
  kLog.info("💰 [REAL-SELL-JUPITER] Input: {:.4f} tokens (normalized)", amount_tokens);
  kLog.info("💰 [REAL-SELL-JUPITER] Output: {} raw units (for Jupiter)", raw_amount);
  kLog.info("📡 [REAL-SELL-JUPITER] Sending request to Jupiter Ultra API...");

  const auto client = trading::jupiter_ultra::create_ultra_http_client();
  // The private key is moved into the call, so keys no longer holds it for later use.
  auto exchanged = co_await trading::jupiter_ultra::execute_ultra_sell(client, mint, raw_amount, keys.public_key,
                                                                       std::move(keys.private_key),
                                                                       trading::jupiter_ultra::configured_referral());
  Result<nlohmann::json> result = swap_result("REAL-SELL-JUPITER", std::move(exchanged));
  // Has to come before the trade id is added, because that step dereferences the result.
  if (!result.ok()) co_return result;
  kLog.info("📊 [REAL-SELL-JUPITER] Returning execution data for sell engine processing");
  (*result)["trade_id"] = std::move(trade_id);
  // The level is checked first because dumping the whole answer costs time even when the log line
  // is then dropped.
  if (logging::enabled(logging::Level::Info)) {
    // The replace handler substitutes invalid UTF-8; with the default handler dump would throw,
    // after the swap has already gone through.
    kLog.info("📋 [REAL-SELL-JUPITER] Full response for DB storage: {}", result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  co_return result;
}

}  // namespace quorvel::commands
