/*
 * Builds the balance header's state by picking a mode and then following one of two paths. The
 * simulation path cannot fail: it replaces missing figures with defaults. The real path returns an
 * error instead, so that invented figures never pass for a real balance. Both paths take the state
 * by value, fill it from the balance manager's snapshot and hand it back.
 */
#include "commands/unified_state.hpp"

#include <memory>
#include <optional>
#include <string>

#include "database/pool/global_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/log_text.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/stored_trading_mode.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands {
namespace {

using wallet::kSimulationDefaultSol;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kSimulationSeparator = "🎮 [UNIFIED-STATE] ========================================";
constexpr const char* kRetrievedSeparator = "✅ [UNIFIED-STATE] ========================================";

// Settles on "simulation" when the pool or the stored mode is missing, so a fresh installation
// shows the simulated balance and not an error. A stored mode is passed on unchanged, whatever its
// text.
runtime::Task<std::string> current_mode() {
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  if (!pool) {
    kLog.warn("⚠️ [UNIFIED-STATE] No DB pool, defaulting to simulation");
    co_return "simulation";
  }
  const std::optional<std::string> mode = co_await wallet::stored_trading_mode(*pool);
  if (!mode) {
    kLog.warn("⚠️ [UNIFIED-STATE] No trading config found, defaulting to simulation");
    co_return "simulation";
  }
  kLog.info("💡 [UNIFIED-STATE] Trading mode from DB: {}", utils::printable(*mode));
  co_return *mode;
}

// Copies the snapshot's figures and leaves the mode and the wallet flags alone, as those are set
// by the callers. A figure added to the header has to be copied here to reach both modes.
void take_figures(CompleteAppState& state, const records::BalanceSnapshot& s) {
  state.balanceSol = s.total_sol;
  state.availableSol = s.available_sol;
  state.lockedSol = s.locked_sol;
  state.unrealizedPnl = s.unrealized_pnl_sol;
  state.realizedPnl = s.realized_pnl_sol;
  state.totalTrades = s.total_trades;
  state.openTrades = s.open_trades;
  state.winningTrades = s.winning_trades;
  state.losingTrades = s.losing_trades;
  state.winRate = s.win_rate;
  state.timestamp = s.timestamp;
}

// Sets total and available to the same amount, as nothing is locked, and stamps the state with the
// synced clock because there is no snapshot time to use. The trade counts and profits keep the
// values they came in with.
CompleteAppState with_default_figures(CompleteAppState state) {
  state.balanceSol = kSimulationDefaultSol;
  state.availableSol = kSimulationDefaultSol;
  state.timestamp = runtime::synced_now_ms();
  return state;
}

runtime::Task<CompleteAppState> simulation_state(CompleteAppState state) {
  kLog.info("{}", kSimulationSeparator);
  kLog.info("🎮 [UNIFIED-STATE] SIMULATION MODE DETECTED");
  kLog.info("{}", kSimulationSeparator);
  kLog.info("🎮 [UNIFIED-STATE] Fetching SIMULATION balance from RealtimeBalanceManager...");
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  // A missing manager, like a failed snapshot below, gives the default figures, which is why this
  // path needs no error result.
  if (!manager) co_return with_default_figures(state);
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    kLog.warn("⚠️ [UNIFIED-STATE] Failed to get simulation snapshot: {}", snapshot.error());
    co_return with_default_figures(state);
  }
  kLog.info("{}", kRetrievedSeparator);
  kLog.info("✅ [UNIFIED-STATE] SIMULATION BALANCE RETRIEVED");
  kLog.info("✅ [UNIFIED-STATE] Mode: simulation");
  kLog.info("✅ [UNIFIED-STATE] Balance: {:.9f} SOL", snapshot->total_sol);
  kLog.info("✅ [UNIFIED-STATE] Available: {:.9f} SOL", snapshot->available_sol);
  kLog.info("✅ [UNIFIED-STATE] Locked: {:.9f} SOL", snapshot->locked_sol);
  kLog.info("✅ [UNIFIED-STATE] Total Trades: {}", snapshot->total_trades);
  kLog.info("✅ [UNIFIED-STATE] Open Trades: {}", snapshot->open_trades);
  kLog.info("{}", kRetrievedSeparator);
  take_figures(state, *snapshot);
  co_return state;
}

runtime::Task<runtime::Result<CompleteAppState>> real_state(CompleteAppState state) {
  using Outcome = runtime::Result<CompleteAppState>;
  kLog.info("💰 [UNIFIED-STATE] Fetching REAL balance...");
  // Checked before the manager is asked, so that a locked wallet gets the message telling the user
  // to unlock it and not one about a missing snapshot.
  if (!state.walletUnlocked) {
    kLog.warn("🔒 [UNIFIED-STATE] Wallet not unlocked - cannot get real balance");
    co_return Outcome::failure("Wallet not unlocked - please unlock wallet to view real balance");
  }
  // The key is read from the cache again, since the wallet may have been locked after the flag was
  // set. The key itself is used just for the log line; the figures come from the manager.
  const std::optional<std::string> public_key = wallet::get_cached_public_key();
  if (!public_key) co_return Outcome::failure("Wallet not unlocked");
  kLog.info("🔑 [UNIFIED-STATE] Using wallet: {}", utils::printable(*public_key));

  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) {
    kLog.warn("⚠️ [UNIFIED-STATE] No balance manager available");
  } else {
    const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
    if (snapshot.ok()) {
      kLog.info("📊 [UNIFIED-STATE] Snapshot balance: total={:.4f}, available={:.4f}, locked={:.4f}",
                snapshot->total_sol, snapshot->available_sol, snapshot->locked_sol);
      kLog.info("📊 [UNIFIED-STATE] Trading stats: total={}, open={}, win_rate={:.1f}%", snapshot->total_trades,
                snapshot->open_trades, snapshot->win_rate);
      kLog.info("✅ [UNIFIED-STATE] Real balance: {:.9f} SOL (from snapshot)", snapshot->total_sol);
      // The mode is set together with the figures, once a snapshot is in hand; the failing paths
      // return no state at all.
      state.mode = "real";
      take_figures(state, *snapshot);
      co_return state;
    }
    kLog.warn("⚠️ [UNIFIED-STATE] Failed to get snapshot: {}", snapshot.error());
  }
  // Reached both without a manager and after a failed snapshot. The log tells the two apart, while
  // the caller gets the same error for either.
  kLog.warn("⚠️ [UNIFIED-STATE] No balance snapshot available for real mode");
  co_return Outcome::failure("Failed to get real balance snapshot");
}

}  // namespace

runtime::Task<runtime::Result<CompleteAppState>> get_complete_state() {
  kLog.info("🎯 [UNIFIED-STATE] Getting complete application state from backend...");
  const std::string mode = co_await current_mode();
  CompleteAppState state;
  if (mode == "real") {
    // One look at the key cache decides all three flags: with a cached key the wallet is unlocked
    // and has trading access, and without one needsUnlock is set.
    state.walletUnlocked = wallet::get_cached_public_key().has_value();
    state.hasTradingAccess = state.walletUnlocked;
    state.needsUnlock = !state.walletUnlocked;
  }
  // The comparison is exact, and any other text goes on to real_state, where a missing balance is
  // an error and is not filled with defaults.
  if (mode == "simulation") {
    CompleteAppState simulated = co_await simulation_state(state);
    co_return simulated;
  }
  runtime::Result<CompleteAppState> real = co_await real_state(state);
  co_return real;
}

}  // namespace quorvel::commands
