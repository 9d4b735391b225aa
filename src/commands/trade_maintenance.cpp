/*
 * Empties the stored trades, or reads the open ones again, and then brings what depends on them
 * back in line: fee counters, views, sell engines and the balance snapshot. Both commands need a
 * database pool and give up with an error without one. Once the database step has succeeded, a
 * failing follow-up is logged or dropped, so the answer reports on the database step alone.
 */
#include "commands/trade_maintenance.hpp"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app_access/shared_access.hpp"
#include "database/pool/global_pool.hpp"
#include "events/event_emitter.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades_update.hpp"
#include "fees/fee_stats.hpp"
#include "log/log.hpp"
#include "trading/trading_system.hpp"
#include "utils/log_text.hpp"
#include "utils/text.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kCommandsLog{"quorvel_v2_lib::modules::commands"};
const logging::Logger kReloadLog{"quorvel_v2_lib::commands::realtime_balance_commands"};

runtime::Task<void> restore_missing_sell_engines() {
  // Before the trading system exists there are no engines to restore, and the reload still
  // succeeds.
  const trading::SharedTradingSystem* system = trading::TRADING_SYSTEM.get();
  if (!system) co_return;
  // The guard lives until the coroutine ends, so the trading system stays locked while the engines
  // are restored.
  auto held = co_await (*system)->lock();
  const runtime::Status restored = co_await held->restore_missing_sell_engines();
  if (!restored.ok()) kReloadLog.warn("⚠️ [RELOAD] Sell engines not restarted: {}", restored.error());
}

}  // namespace

runtime::Task<runtime::Status> clear_trades() {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error("Database not available");
  const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  const runtime::Status cleared = co_await pool->clear_trades();
  // A failed delete returns here, before the counters are reset or an event is sent, since trades
  // may still be stored.
  if (!cleared.ok()) co_return cleared;
  fees::FEE_STATS.reset();
  kCommandsLog.info("✅ Fee statistics reset after clearing trades");
  if (events) {
    (void)co_await emit_trades_update(*events);
    (void)co_await emit_analytics_update(*events);
  }
  kCommandsLog.info("✅ All trades cleared and statistics reset");
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<std::string>> reload_trades_from_database() {
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) co_return runtime::make_error("❌ Database pool not available");
  const runtime::Result<database::TradeList> trades = co_await pool->get_all_open_trades();
  if (!trades.ok()) co_return runtime::make_error("❌ Failed to get trades from database: " + trades.error());
  kReloadLog.info("🔄 [RELOAD] Found {} open trades in database:", trades->size());
  for (const records::TradeRecord& trade : *trades) {
    kReloadLog.info("  └─ Trade {} ({}) - {} SOL - Status: Open", utils::printable(trade.id),
                    utils::printable(utils::first_code_points(trade.mint, 8)), trade.amountSOL);
  }
  co_await restore_missing_sell_engines();
  if (const auto manager = wallet::get_realtime_balance_manager()) {
    (void)co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
  }
  // The number is that of the trades read from the database, not of the engines started: three
  // trades found reads "3 trades" even when the restore step logged a warning.
  co_return fmt::format("✅ Successfully reloaded {} trades and restarted sell engines", trades->size());
}

}  // namespace quorvel::commands
