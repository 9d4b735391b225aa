/*
 * Does what follows once a manual trade is stored: refreshes the wallet balance after a real buy,
 * tells the front end and starts the trade's sell engine. The balance comes first and needs no
 * event emitter; the events and the engine do. Failures are logged or passed over and not
 * returned, because the trade already stands. The trading system's lock is held just long enough
 * to copy two handles, so the engine is created outside it.
 */
#include "trades/manual_trade_announce.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "events/events_stats.hpp"
#include "events/events_trades.hpp"
#include "events/events_values.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "trading/sell/individual_sell_engine.hpp"
#include "trading/sell/sell_engine_registry.hpp"
#include "trading/trading_system.hpp"
#include "utils/plain_number.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/realtime_balance.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::trades {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

using nlohmann::json;

// Limits the wait for the handles and is passed on again for the registration; both are awaited
// while the opening of the trade is still running.
constexpr auto kTradingSystemLockLimit = std::chrono::milliseconds(200);

// `events` may be null: the stored balance and the snapshot are then still brought up to date, and
// only the event is left out.
runtime::Task<void> refresh_real_balance(const database::DatabasePool& pool, const events::EventEmitter* events) {
  kLog.info("🔄 [MANUAL-TRADE-REAL] FORCING RPC BALANCE REFRESH after buy");
  const std::optional<std::string> public_key = wallet::get_cached_public_key();
  if (!public_key) co_return;
  const runtime::Result<json> balance = co_await wallet::fetch_sol_balance_rpc(*public_key);
  if (!balance.ok()) {
    kLog.warn("⚠️ [MANUAL-TRADE-REAL] Failed to refresh RPC balance: {}", balance.error());
    co_return;
  }
  const auto sol = balance->find("sol_balance");
  // An answer without a numeric balance ends the refresh here, so that no wrong figure is stored
  // as the initial balance.
  if (sol == balance->end() || !sol->is_number()) co_return;
  const double sol_balance = sol->get<double>();
  kLog.info("✅ [MANUAL-TRADE-REAL] RPC Balance refreshed: {} SOL", utils::plain_number(sol_balance));
  // A failed write does not stop the refresh: the snapshot and the event still follow, the event
  // with the balance just read.
  const runtime::Status stored = co_await pool.store_initial_balance(sol_balance);
  if (!stored.ok()) {
    kLog.warn("⚠️ [MANUAL-TRADE-REAL] Failed to store new initial balance: {}", stored.error());
  } else {
    kLog.info("✅ [MANUAL-TRADE-REAL] Initial balance updated in DB: {} SOL", utils::plain_number(sol_balance));
  }
  if (const auto manager = wallet::get_realtime_balance_manager()) {
    (void)co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
    kLog.info("✅ [MANUAL-TRADE-REAL] Balance snapshot recalculated");
  }
  if (events == nullptr) co_return;
  (void)emit_payload(*events, "balance-updated",
                     json{{"balance_sol", sol_balance},
                          {"mode", "real"},
                          {"sol", sol_balance},
                          {"source", "rpc_after_manual_buy"},
                          {"timestamp", runtime::synced_now_ms()}});
}

// The price bus and the strategies of the trading system, copied under its
// lock; none without a system or after the wait.
runtime::Task<std::optional<std::pair<trading::IndividualSellEngine::Bus, trading::IndividualSellEngine::Strategies>>>
trading_system_handles() {
  kLog.info("🔍 [MANUAL-TRADE] Attempting to get TradingSystem...");
  const trading::SharedTradingSystem* system = trading::TRADING_SYSTEM.get();
  if (system == nullptr) {
    kLog.warn("⚠️ [MANUAL-TRADE] Trading system not available");
    co_return std::nullopt;
  }
  kLog.info("🔍 [MANUAL-TRADE] TradingSystem found, acquiring lock...");
  // Comes back empty when the lock is not free within the limit; the trade then stays stored but
  // gets no engine from here.
  std::optional<runtime::MutexGuard<trading::TradingSystem>> held =
      co_await (*system)->lock_for(kTradingSystemLockLimit);
  if (!held) {
    kLog.warn("⚠️ [MANUAL-TRADE] Timeout accessing trading system");
    co_return std::nullopt;
  }
  kLog.info("🔍 [MANUAL-TRADE] Lock acquired, getting price_bus and strategy_manager...");
  // The pair is built while the guard is alive, and the guard lets go when this coroutine ends, so
  // the caller uses the handles without holding the lock.
  co_return std::pair{trading::IndividualSellEngine::Bus((*held)->price_bus()),
                      trading::IndividualSellEngine::Strategies((*held)->strategy_manager())};
}

runtime::Task<void> start_sell_engine(std::shared_ptr<const events::EventEmitter> events,
                                      std::shared_ptr<database::DatabasePool> pool, const std::string& trade_id) {
  kLog.info("🚀 [MANUAL-TRADE] Starting IndividualSellEngine for trade {}", trade_id);
  auto handles = co_await trading_system_handles();
  // The reason has already been logged by trading_system_handles.
  if (!handles) co_return;
  kLog.info("🔍 [MANUAL-TRADE] Spawning IndividualSellEngine for trade {}...", trade_id);
  runtime::Result<trading::SellEngineHandle> engine = co_await trading::IndividualSellEngine::create(
      std::move(events), trade_id, std::move(pool), std::move(handles->first), std::move(handles->second));
  if (!engine.ok()) {
    kLog.warn("⚠️ [MANUAL-TRADE] Failed to start IndividualSellEngine: {}", engine.error());
    co_return;
  }
  kLog.info("🔍 [MANUAL-TRADE] Sell engine spawned successfully, registering...");
  // The engine handle is moved in, so this function has nothing left to stop or retry with,
  // whatever the outcome; the switch only logs it.
  const trading::Registration registered =
      co_await trading::register_or_defer(kTradingSystemLockLimit, trade_id, std::move(engine).value());
  switch (registered) {
    case trading::Registration::Kept:
      kLog.info("✅ [MANUAL-TRADE] IndividualSellEngine registered for trade {}", trade_id);
      break;
    case trading::Registration::Deferred:
      kLog.warn("⚠️ [MANUAL-TRADE] Timeout registering sell engine for trade {}", trade_id);
      break;
    case trading::Registration::NoRegistry:
      kLog.warn("⚠️ [MANUAL-TRADE] Trading system not available");
      break;
  }
}

}  // namespace

// `trade` is a reference used across suspensions, so the caller has to keep the record alive until
// this has finished; open_in_mode does so by awaiting it.
runtime::Task<void> announce_manual_trade(std::shared_ptr<database::DatabasePool> pool, const records::TradeRecord& trade,
                                          bool is_real_mode) {
  const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  if (is_real_mode) co_await refresh_real_balance(*pool, events.get());
  if (!events) co_return;
  kLog.info("✅ [MANUAL-TRADE] Emitting new trade event immediately for: {}", trade.id);
  // Sent before the engine is started, so that the front end hears of the trade before the engine
  // begins to act on it.
  emit_new_trade(*events, trade);
  const runtime::Status stats = co_await emit_trades_stats_update(*events);
  if (!stats.ok()) kLog.warn("⚠️ [MANUAL-TRADE] Failed to emit new trade event: {}", stats.error());
  (void)events->emit("force-refresh-trades",
                     json{{"action", "manual_buy"}, {"timestamp", runtime::synced_now_ms()}, {"trade_id", trade.id}});
  // Awaited, not detached: open_in_mode keeps its SellEngineStarting object until this function
  // returns, and a detached start could outlive it.
  co_await start_sell_engine(events, std::move(pool), trade.id);
}

}  // namespace quorvel::trades
