/*
 * Sells or closes a whole position once its stop loss has been hit. A simulated trade is closed
 * directly at the current price. A real one passes its checks, takes the sale hold, sells, keeps
 * the result and is then settled from that result. Selling and settling are separate steps, so a
 * failed settlement can be repeated from the kept result without another sale.
 */
#include "trading/sell/forced_stop_loss.hpp"

#include <optional>

#include <fmt/format.h>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "records/held_tokens.hpp"
#include "trading/buy/execution_amounts.hpp"
#include "trading/orders/real_sale.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "trading/sell/engine_sale_hold.hpp"
#include "trading/sell/sale_estimate.hpp"
#include "trading/sell/stored_sale.hpp"
#include "trading/sell/token_account_closure.hpp"
#include "wallet/balance_integration.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

// Shared by the function that writes the reason and the one that recognises it. Changing this text
// means that reasons already stored with the old one are no longer recognised.
constexpr std::string_view kReasonStart = "🚨 FORCE STOP LOSS";

// Returns no status: by this point the trade is closed, so a failed message is logged and changes
// nothing else.
runtime::Task<void> notify(const SaleContext& sale, bool real) {
  if (!real) kLog.info("📱 [TELEGRAM-FORCE-SL] Attempting to send trade notification for trade {}...", sale.trade_id);
  const runtime::Status sent = co_await IndividualSellEngine::send_close_notification(*sale.pool, sale.trade_id);
  if (sent.ok()) co_return;
  if (real) {
    kLog.warn("⚠️ [TELEGRAM] Failed to send notification: {}", sent.error());
  } else {
    kLog.warn("⚠️ [TELEGRAM-FORCE-SL] Failed to send notification: {}", sent.error());
  }
}

runtime::Task<runtime::Status> simulated_stop_loss(const SaleContext& sale, const StopLossOrder& order) {
  const EvaluatedPosition& p = order.position;
  kLog.info("🎭 [FORCE-STOP-LOSS] SIMULATION MODE - No real sell execution");
  // The result before fees: 1,000 tokens bought at 0.001 and now at 0.0008 SOL give 1,000 *
  // -0.0002 = -0.2 SOL.
  const double pnl = records::held_token_amount(p.trade) * (p.current_price - p.trade.buyPrice);
  const runtime::Status closed =
      co_await sale.pool->close_trade(sale.trade_id, order.reason, p.current_price, p.current_profit_pct, pnl);
  if (!closed.ok()) {
    // A worker issue is reported as success, with the trade not closed here, so that the next
    // heartbeat can try again. The balance hook and the notification are skipped, as they belong
    // to a completed close.
    if (is_worker_issue(closed.error())) {
      kLog.error("[FORCE-STOP-LOSS] Database worker issue for trade {}: {}", sale.trade_id, closed.error());
      kLog.error("[FORCE-STOP-LOSS] ⚠️  Retrying database operation in next heartbeat cycle");
      co_return runtime::Status{};
    }
    kLog.error("[FORCE-STOP-LOSS] Failed to close trade {}: {}", sale.trade_id, closed.error());
    co_return runtime::Status::failure("Stop loss execution failed: " + closed.error());
  }
  co_await wallet::on_trade_closed_balance_hook(sale.trade_id, p.trade.buyPrice, p.current_price, p.trade.amountSOL);
  co_await notify(sale, false);
  co_return runtime::Status{};
}

runtime::Task<runtime::Status> real_stop_loss(const SaleContext& sale, const StopLossOrder& order,
                                     std::optional<KeptSale>& kept) {
  const records::TradeRecord& trade = order.position.trade;
  kLog.info("🚀 [FORCE-STOP-LOSS] REAL MODE - Executing sell through Jupiter Ultra API v3...");
  const auto config = co_await sale.pool->get_global_trading_config();
  if (!config.ok()) {
    kLog.error("❌ [FORCE-STOP-LOSS] Failed to get trading config: {}", config.error());
    co_return runtime::Status::failure("Failed to get trading config: " + config.error());
  }
  // A missing configuration stops the sale before anything is claimed or sold.
  if (!config->has_value()) {
    kLog.error("❌ [FORCE-STOP-LOSS] No trading config found");
    co_return runtime::Status::failure("No trading configuration found");
  }
  // The public key is read before the sale and handed on to the token-account closure, so it is
  // still at hand there if the wallet is locked in the meantime.
  std::optional<std::string> owner = wallet::get_cached_public_key();
  if (!owner || !wallet::get_cached_private_key()) {
    kLog.error("❌ [FORCE-STOP-LOSS] Wallet not unlocked - keys missing");
    co_return runtime::Status::failure(wallet::kWalletLockedError);
  }
  const runtime::Result<std::optional<EngineSaleHold>> hold =
      co_await EngineSaleHold::take(sale, trade.mint, "FORCE-STOP-LOSS");
  if (!hold.ok()) co_return runtime::Status::failure(hold.error());
  // No hold means that the trade is being closed, is closed already or waits for its record. That
  // is no failure of the stop loss, so it ends with success and sells nothing.
  if (!hold->has_value()) co_return runtime::Status{};
  runtime::Result<nlohmann::json> sold = co_await trading::execute_real_sell_trade(
      trade.mint, trade.symbol, trade.name, records::held_token_amount(trade), trade.buyPrice, sale.trade_id,
      trading::RealSaleSize::All);
  if (!sold.ok()) {
    kLog.error("❌ [FORCE-STOP-LOSS] Jupiter Ultra error: {}", sold.error());
    co_return runtime::Status::failure("Jupiter Ultra error: " + sold.error());
  }
  std::optional<UnrecordedSale> mark = (*hold)->record(*sold);
  const double price = order.position.current_price;
  // Filled before the next suspension point: from here on the tokens are sold, and the caller
  // needs the result and its mark if a later step fails.
  kept.emplace(KeptSale{*sold, order.reason, price, std::move(mark)});
  // A failure to store is logged but does not stop the settlement, since the sale cannot be undone
  // and the caller still holds it in kept.
  const runtime::Status stored = co_await store_real_sale(*sale.pool, sale.trade_id, compact_json(*sold), order.reason, price);
  if (!stored.ok()) {
    kLog.error("❌ [FORCE-STOP-LOSS] Sold, but the sale could not be kept on trade {}: {}", sale.trade_id,
               stored.error());
  }
  const runtime::Status settled = co_await settle_stop_loss(sale, trade, *sold, order.reason, price, std::move(owner));
  // Dropping the kept sale also drops its mark, so this happens only once the close has been
  // written. After a failure both stay with the caller.
  if (settled.ok()) kept.reset();
  co_return settled;
}

}  // namespace

std::string stop_loss_reason(double profit_pct, double threshold_pct) {
  // The threshold is passed as a positive number and printed negated: a profit of -16.2 with a
  // threshold of 15 reads "-16.20% (threshold -15.00%)".
  return fmt::format("{} {:.2f}% (threshold {:.2f}%)", kReasonStart, profit_pct, -threshold_pct);
}

bool is_stop_loss_reason(std::string_view reason) { return reason.starts_with(kReasonStart); }

runtime::Task<runtime::Status> run_forced_stop_loss(const SaleContext& sale, const StopLossOrder& order,
                                           std::optional<KeptSale>& kept) {
  if (is_real_trade(order.position.trade)) co_return co_await real_stop_loss(sale, order, kept);
  co_return co_await simulated_stop_loss(sale, order);
}

runtime::Task<runtime::Status> settle_stop_loss(const SaleContext& sale, const records::TradeRecord& trade,
                                       const nlohmann::json& result, const std::string& reason,
                                       double estimate_price, std::optional<std::string> owner) {
  // The signature is needed for the breakdown and the account closure, so a result without one
  // ends here before the trade is touched.
  const std::optional<std::string> signature = sale_signature(result);
  if (!signature) {
    kLog.error("❌ [FORCE-STOP-LOSS] No signature in response");
    co_return runtime::Status::failure("No signature in Jupiter response");
  }
  kLog.info("✅ [FORCE-STOP-LOSS] Jupiter Ultra sell successful: {}", *signature);
  const runtime::Result<ExecutionAmounts> executed =
      co_await landed_sale_amounts(result, trade, *sale.pool, estimate_price, "FORCE-STOP-LOSS");
  if (!executed.ok()) co_return runtime::Status::failure(executed.error());
  const ExecutionAmounts& a = *executed;
  // The balance refresh is optional: with a locked wallet it is skipped, and its failure does not
  // hold up the close.
  if (std::optional<std::string> key = wallet::get_cached_public_key()) {
    const runtime::Status refreshed = co_await refresh_balance_after_sale(sale, std::move(*key));
    if (refreshed.ok()) {
      kLog.info("✅ [FORCE-STOP-LOSS] RPC balance refreshed");
    } else {
      kLog.warn("⚠️ [FORCE-STOP-LOSS] Failed to refresh RPC: {}", refreshed.error());
    }
  }
  // The stop loss reads no fee from the sale; the fees already paid stay.
  const runtime::Status closed = co_await sale.pool->close_trade_with_fees(
      real_sale_breakdown(*signature), compact_json(result), sale.trade_id, reason, a.sell_price, a.pnl_pct, a.pnl_sol,
      a.sell_price, trade.total_fees_sol, a.pnl_sol);
  // Returning here keeps the balance hook, the account closure and the notification from running
  // for a trade that is still open, and from running twice when the settlement is repeated.
  if (!closed.ok()) {
    kLog.error("Failed to close trade: {}", closed.error());
    co_return runtime::Status::failure("Failed to close trade: " + closed.error());
  }
  co_await wallet::on_trade_closed_balance_hook(sale.trade_id, trade.buyPrice, a.sell_price, trade.amountSOL);
  co_await close_sold_token_account(sale, trade.mint, *signature, std::move(owner), "FORCE-STOP-LOSS");
  co_await notify(sale, true);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
