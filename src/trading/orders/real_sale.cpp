/*
 * Sells a trade's whole holding and closes the trade from the swap's answer, in two halves.
 * sell_all_real makes the checks, takes the hold, sells and saves the answer; settle_real_sale
 * then turns that answer into a price, a profit and the closing write. Settling starts no swap, so
 * it needs only the saved answer and the trade. A sale that landed but could not be closed
 * therefore stays in `kept`, which is emptied only once settling succeeds.
 */
#include "trading/orders/real_sale.hpp"

#include <optional>

#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "swap/exact_pnl.hpp"
#include "trading/buy/execution_amounts.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "trading/sell/engine_sale_hold.hpp"
#include "trading/sell/sale_close_events.hpp"
#include "trading/sell/stored_sale.hpp"
#include "trading/sell/token_account_closure.hpp"
#include "utils/json/writer.hpp"
#include "wallet/balance_integration.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::strategy::individual_sell_engine"};

// Both keys are in the cache; the sale reads its own.
bool wallet_unlocked() { return wallet::get_cached_public_key() && wallet::get_cached_private_key(); }

}  // namespace

// An indent of -1 keeps the text on one line, and `false` leaves non-ASCII characters unescaped.
// The default error handler would throw on invalid UTF-8, which here would happen after the tokens
// are already sold.
std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string real_sale_breakdown(const std::string& signature) {
  std::string out;
  utils::json::TextWriter w(out);
  w.begin_object();
  w.key("mode");
  w.string("real");
  w.key("signature");
  w.string(signature);
  w.end_object();
  return out;
}

runtime::Task<runtime::Status> sell_all_real(const SaleContext& sale, const SaleOrder& order, const SaleEstimate& estimate,
                                    std::optional<KeptSale>& kept) {
  const records::TradeRecord& trade = order.position.trade;
  kLog.info("🚀 [SELL-ALL] REAL MODE - Executing sell through Jupiter Ultra API v3...");
  // The configuration only has to exist for the sale to go on; none of its values is used here.
  const auto config = co_await sale.pool->get_global_trading_config();
  if (!config.ok()) {
    kLog.error("❌ [SELL-ALL] Failed to get trading config: {}", config.error());
    co_return runtime::Status::failure("Failed to get trading config: " + config.error());
  }
  if (!config->has_value()) {
    kLog.error("❌ [SELL-ALL] No trading config found");
    co_return runtime::Status::failure("No trading configuration found");
  }
  // Checking the keys here ends the tick before a hold is taken or a swap is tried.
  if (!wallet_unlocked()) {
    kLog.error("❌ [SELL-ALL] Wallet not unlocked - keys missing");
    co_return runtime::Status::failure(wallet::kWalletLockedError);
  }
  // Three answers are possible: a failure, no hold, which ends the tick with success and no sale,
  // or a hold. The hold is a local of this coroutine, so it lasts through the sale and the
  // settling.
  const runtime::Result<std::optional<EngineSaleHold>> hold = co_await EngineSaleHold::take(sale, trade.mint, "SELL-ALL");
  if (!hold.ok()) co_return runtime::Status::failure(hold.error());
  if (!hold->has_value()) co_return runtime::Status{};
  runtime::Result<nlohmann::json> sold = co_await trading::execute_real_sell_trade(
      trade.mint, trade.symbol, trade.name, estimate.token_amount, trade.buyPrice, sale.trade_id,
      trading::RealSaleSize::All);
  if (!sold.ok()) {
    kLog.error("❌ [SELL-ALL] Jupiter Ultra error: {}", sold.error());
    co_return runtime::Status::failure("Jupiter Ultra error: " + sold.error());
  }
  std::optional<UnrecordedSale> mark = (*hold)->record(*sold);
  const double price = order.position.current_price;
  // `kept` is filled before the two awaits below, so a failure in either still leaves the caller
  // the answer, the reason and the price. The mark moves in with them.
  kept.emplace(KeptSale{*sold, order.reason, price, std::move(mark)});
  // A failed store is only logged, because the tokens are gone by now and the close must still be
  // tried.
  const runtime::Status stored = co_await store_real_sale(*sale.pool, sale.trade_id, compact_json(*sold), order.reason, price);
  if (!stored.ok()) kLog.error("❌ [SELL-ALL] Sold, but the sale could not be kept on trade {}: {}", sale.trade_id, stored.error());
  const runtime::Status settled = co_await settle_real_sale(sale, trade, *sold, order.reason, price);
  if (settled.ok()) kept.reset();
  co_return settled;
}

// Failures are returned only up to and including the closing write. What follows the write cannot
// turn a closed trade back into an error, so a caller that sees a failure knows this call did not
// confirm the close.
runtime::Task<runtime::Status> settle_real_sale(const SaleContext& sale, const records::TradeRecord& trade,
                                       const nlohmann::json& result, const std::string& reason,
                                       double estimate_price) {
  const std::string raw = compact_json(result);
  // Without a fee in the answer this stays 0.0 and the close goes on, with fees_after_sale given
  // the trade and zero.
  double total_fees = 0.0;
  if (const std::optional<double> fee = swap::extract_fee_sol_from_jupiter_data(raw)) {
    total_fees = *fee;
    kLog.info("💰 [SELL-FEE-EXTRACTED] {:.9f} SOL (from Jupiter response)", *fee);
  }
  // An answer without a signature stops here, before any amounts are worked out or the trade is
  // closed.
  const std::optional<std::string> signature = sale_signature(result);
  if (!signature) {
    kLog.error("❌ [SELL-ALL] No signature in Jupiter response");
    co_return runtime::Status::failure("No signature in Jupiter response");
  }
  const std::string& sig = *signature;
  kLog.info("✅ [SELL-ALL] Jupiter Ultra sell successful: {}", sig);

  const runtime::Result<ExecutionAmounts> executed =
      co_await landed_sale_amounts(result, trade, *sale.pool, estimate_price, "SELL-ALL");
  if (!executed.ok()) co_return runtime::Status::failure(executed.error());
  const ExecutionAmounts& a = *executed;
  if (!a.estimated) kLog.info("✅ [SELL-ALL] Closing trade with REAL Jupiter execution data");
  // The wallet may have been locked since the sale, so the key is read again and the refresh is
  // skipped without it. A failed refresh is only a warning and does not hold up the close.
  if (std::optional<std::string> key = wallet::get_cached_public_key()) {
    const runtime::Status refreshed = co_await refresh_balance_after_sale(sale, std::move(*key));
    if (refreshed.ok()) {
      kLog.info("✅ [SELL-ALL] RPC balance refreshed");
    } else {
      kLog.warn("⚠️ [SELL-ALL] Failed to refresh RPC: {}", refreshed.error());
    }
  }

  // The arguments are positional, and the sell price and the SOL profit each go in twice; a change
  // to either has to reach both places.
  const runtime::Status closed =
      co_await sale.pool->close_trade_with_fees(real_sale_breakdown(sig), raw, sale.trade_id, reason, a.sell_price,
                                                a.pnl_pct, a.pnl_sol, a.sell_price,
                                                fees_after_sale(trade, total_fees), a.pnl_sol);
  if (!closed.ok()) {
    kLog.error("Failed to close trade: {}", closed.error());
    co_return runtime::Status::failure("Failed to close trade: " + closed.error());
  }
  co_await wallet::on_trade_closed_balance_hook(sale.trade_id, trade.buyPrice, a.sell_price, trade.amountSOL);

  // The owner is passed on only if both keys are cached at this moment. With a public key but no
  // private key it is reset, and the closure step gets no owner.
  std::optional<std::string> owner = wallet::get_cached_public_key();
  if (!wallet::get_cached_private_key()) owner.reset();
  co_await close_sold_token_account(sale, trade.mint, sig, std::move(owner), "SELL-ALL");
  co_await emit_analytics_after_sale(sale, true);
  const ClosedSale closed_sale{trade, a.pnl_pct, a.pnl_sol, a.sell_price, reason, true};
  co_await announce_closed_sale(sale, closed_sale);
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
