/*
 * Tells the balance manager about opened and closed trades. Both hooks look up a mode label, fetch
 * the registered manager and await one recalculation with the matching update. The label only
 * decorates the success line: it neither selects the manager nor changes the amount.
 */
#include "wallet/balance_integration.hpp"

#include <cmath>
#include <optional>

#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "wallet/balance_manager_cell.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::core::balance_integration"};

// "REAL" for the stored mode "real" exactly; "SIM" for any other mode, and
// when there is no pool or no configuration to read it from.
runtime::Task<const char*> mode_label() {
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) co_return "SIM";
  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await pool->get_global_trading_config();
  // Tested from the outside in: the read succeeded, a configuration exists, then its mode. A
  // failed read therefore ends up as SIM too.
  const bool real = config.ok() && *config && (*config)->trading_mode == "real";
  co_return real ? "REAL" : "SIM";
}

}  // namespace

// trade_id is taken by value so that the coroutine owns it across its suspensions.
runtime::Task<void> on_trade_created_balance_hook(std::string trade_id, double amount_sol) {
  const char* label = co_await mode_label();
  const auto manager = get_realtime_balance_manager();
  if (!manager) co_return;
  const runtime::Result<records::BalanceSnapshot> updated =
      co_await recalculate_balance_snapshot(*manager, BalanceUpdate::trade_opened(trade_id, amount_sol));
  if (!updated.ok()) {
    kLog.warn("❌ [BALANCE-HOOK] Failed to update balance after trade creation {}: {}", trade_id, updated.error());
  } else {
    kLog.info("💰 [BALANCE-HOOK-{}] Trade created: {} ({:.9f} SOL)", label, trade_id, amount_sol);
  }
}

runtime::Task<void> on_trade_closed_balance_hook(std::string trade_id, double buy_price, double exit_price,
                                                 double amount_sol) {
  const char* label = co_await mode_label();
  const auto manager = get_realtime_balance_manager();
  if (!manager) co_return;
  double change = 0.0;
  // Rules out a division by zero and, for an infinite price, a NaN; a NaN or negative price fails
  // the first comparison.
  if (buy_price > 0.0 && std::isfinite(buy_price)) {
    change = (exit_price - buy_price) / buy_price;
  } else {
    kLog.warn("⚠️ [BALANCE-HOOK] Trade {} has no usable buy price ({}) - P&L counted as 0", trade_id, buy_price);
  }
  // Bought at 0.002 and sold at 0.003, the change is 0.5; on 0.5 SOL that makes 0.25 SOL, logged
  // as 50.00%.
  const double pnl = change * amount_sol;
  const runtime::Result<records::BalanceSnapshot> updated =
      co_await recalculate_balance_snapshot(*manager, BalanceUpdate::trade_closed(trade_id, pnl));
  if (!updated.ok()) {
    kLog.warn("❌ [BALANCE-HOOK] Failed to update balance after trade closure {}: {}", trade_id, updated.error());
  } else {
    kLog.info("💰 [BALANCE-HOOK-{}] Trade closed: {} ({:.9f} SOL P&L, {:.2f}%)", label, trade_id, pnl, change * 100.0);
  }
}

}  // namespace quorvel::wallet
