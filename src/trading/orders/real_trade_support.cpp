/*
 * Gives the real buy and the real sale a common start and finish around the swap. begin_real_trade
 * gathers the pool and keys and checks the inputs before a caller goes on to its swap. Once the
 * exchange is back, book_failed_swap_fee has to run before swap_result, which takes the outcome
 * over by move. The functions share no trade data except what the caller passes between them.
 */
#include "trading/orders/real_trade_support.hpp"

#include <optional>

#include "app_access/shared_access.hpp"
#include "log/log.hpp"
#include "swap/swap_api.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "utils/log_text.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

}  // namespace

runtime::Task<runtime::Result<RealTradeStart>> begin_real_trade(std::string mint, double amount) {
  std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Result<RealTradeStart>::failure("Database pool not available");
  std::optional<wallet::SecretText> private_key = wallet::get_cached_private_key();
  std::optional<std::string> public_key = wallet::get_cached_public_key();
  if (!private_key) co_return runtime::Result<RealTradeStart>::failure("Private key required - wallet must be unlocked");
  if (!public_key) co_return runtime::Result<RealTradeStart>::failure("Public key required - wallet must be unlocked");
  // Written as a negated comparison so that NaN is refused too; `amount <= 0.0` would be false for
  // NaN and let it through.
  if (!(amount > 0.0)) co_return runtime::Result<RealTradeStart>::failure("Amount must be positive");
  if (!swap::is_account_address(mint)) co_return runtime::Result<RealTradeStart>::failure("Invalid mint address");
  // The start owns both keys and a share of the pool, so the pool stays alive for as long as the
  // caller keeps it.
  co_return RealTradeStart{std::move(pool), {std::move(*private_key), std::move(*public_key)}};
}

// The error texts matter beyond the log: the buy passes them to unsettled_swap_signature and the
// sale to refused_for_funds. Rewording them, or dropping the outcome's own error, can change what
// those checks find.
runtime::Result<nlohmann::json> swap_result(std::string_view tag, runtime::Result<swap::jupiter_ultra::UltraSwapOutcome> exchanged) {
  if (!exchanged.ok()) {
    kLog.error("❌ [{}] Jupiter Ultra API error: {}", tag, exchanged.error());
    return runtime::Result<nlohmann::json>::failure("Jupiter Ultra API error: " + exchanged.error());
  }
  if (!exchanged->success) {
    kLog.error("❌ [{}] Transaction failed: {}", tag, utils::debug_optional(exchanged->error));
    return runtime::Result<nlohmann::json>::failure(exchanged->error.value_or("Transaction failed"));
  }
  // A trade counts as done only with the signature of its swap.
  if (!exchanged->signature || exchanged->signature->empty()) {
    kLog.error("❌ [{}] Transaction reported successful without a signature", tag);
    return runtime::Result<nlohmann::json>::failure(kNoTransactionSignature);
  }
  const std::string& signature = *exchanged->signature;
  kLog.info("✅ [{}] Transaction successful: {}", tag, signature);
  // Missing details become JSON null, so a successful answer has all four keys.
  return nlohmann::json{{"details", exchanged->details.value_or(nullptr)},
                        {"provider", kUltraProvider},
                        {"signature", signature},
                        {"success", true}};
}

runtime::Task<void> book_failed_swap_fee(std::string_view tag,
                                         const runtime::Result<swap::jupiter_ultra::UltraSwapOutcome>& exchanged,
                                         std::string trade_id) {
  // A failed exchange, an absent fee and a fee of zero all end here, so callers can pass an
  // outcome without sorting it first.
  if (!exchanged.ok() || !exchanged->failed_fee_lamports || *exchanged->failed_fee_lamports == 0) co_return;
  const std::string fee = std::to_string(*exchanged->failed_fee_lamports);
  const std::shared_ptr<wallet::BalanceService> service =
      co_await app_access::get_balance_service_with_retry();
  // Without the service the fee is only logged. The function returns nothing, so a booking that
  // fails cannot change the answer of the buy or sale.
  if (!service) {
    kLog.warn("⚠️ [{}] Balance service not available - fee of the failed swap not booked: {} lamports", tag, fee);
    co_return;
  }
  // The fields are positional text, with the fee in both the fourth and the sixth. A fee of 5000
  // lamports is sent as "0", "0", "5000", "0", "5000" after the trade id.
  const runtime::Status booked = co_await service->apply_trade({std::move(trade_id), "0", "0", fee, "0", fee});
  if (!booked.ok()) {
    kLog.warn("⚠️ [{}] Failed to book the fee of the failed swap ({} lamports): {}", tag, fee, booked.error());
  } else {
    kLog.info("💸 [{}] Fee of the failed swap booked: {} lamports", tag, fee);
  }
}

}  // namespace quorvel::trading
