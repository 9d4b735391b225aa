/*
 * Answers a balance request as JSON for whichever trading mode the database holds. The mode is
 * read first and picks one of two paths: simulation has a fixed balance to fall back on, while the
 * real path needs a cached public key and can fail. Both prefer the snapshot of the registered
 * balance manager and put it through balance_answer, so their answers share one set of keys. In
 * real mode a missing snapshot leads to an RPC query, whose amount is combined with whatever
 * locked and profit figures could be read beforehand.
 */
#include "wallet/balance_for_mode.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_access/shared_access.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/stored_trading_mode.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::wallet {
namespace {

using nlohmann::json;
using utils::plain_number;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};


// Settles for simulation when the pool or the stored mode is missing, so the real path is taken
// only after a mode was actually read. The text is returned as stored; printable is applied to the
// logged copy alone.
runtime::Task<std::string> current_mode() {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) {
    kLog.warn("⚠️ [GET-BALANCE] No DB pool, defaulting to simulation");
    co_return "simulation";
  }
  const std::optional<std::string> mode = co_await stored_trading_mode(*pool);
  if (!mode) {
    kLog.warn("⚠️ [GET-BALANCE] No trading config found, defaulting to simulation");
    co_return "simulation";
  }
  kLog.info("💡 [GET-BALANCE] Trading mode from DB: {}", utils::printable(*mode));
  co_return *mode;
}

// Shared by both modes and by their fallbacks, so a key added here appears in each answer. Only
// the real path adds "source" afterwards.
json balance_answer(const char* mode, const records::BalanceSnapshot& s) {
  return {{"success", true},
          {"mode", mode},
          {"balance_sol", s.total_sol},
          {"available_sol", s.available_sol},
          {"locked_sol", s.locked_sol},
          {"unrealized_pnl", s.unrealized_pnl_sol},
          {"realized_pnl", s.realized_pnl_sol},
          {"total_trades", s.total_trades},
          {"open_trades", s.open_trades},
          {"winning_trades", s.winning_trades},
          {"losing_trades", s.losing_trades},
          {"win_rate", s.win_rate},
          {"timestamp", s.timestamp}};
}

// Total and available are equal here; the locked, profit and trade fields keep the initial values
// of BalanceSnapshot.
records::BalanceSnapshot simulation_default() {
  records::BalanceSnapshot s;
  s.total_sol = kSimulationDefaultSol;
  s.available_sol = kSimulationDefaultSol;
  s.timestamp = runtime::synced_now_ms();
  return s;
}

runtime::Task<json> simulation_balance() {
  kLog.info("🎮 [GET-BALANCE] Returning simulation balance");
  // The shared pointer lives in the coroutine frame, which keeps the manager alive while the
  // snapshot is awaited, even if it is withdrawn meanwhile.
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return balance_answer("simulation", simulation_default());
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    kLog.warn("⚠️ [GET-BALANCE] Failed to get simulation snapshot: {}", snapshot.error());
    co_return balance_answer("simulation", simulation_default());
  }
  kLog.info("📊 [GET-BALANCE-SIMULATION] Trading stats: total={}, open={}, wins={}, losses={}, win_rate={}%",
            snapshot->total_trades, snapshot->open_trades, snapshot->winning_trades, snapshot->losing_trades,
            plain_number(snapshot->win_rate));
  co_return balance_answer("simulation", *snapshot);
}

// The locked and profit figures that the chain's balance cannot give.
runtime::Task<records::BalanceSnapshot> profit_figures() {
  records::BalanceSnapshot figures;
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) {
    kLog.warn("⚠️ [GET-BALANCE-REAL] No balance manager available");
    co_return figures;
  }
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    kLog.warn("⚠️ [GET-BALANCE-REAL] Failed to get P&L snapshot: {}", snapshot.error());
    co_return figures;
  }
  kLog.info("📊 [GET-BALANCE-REAL] P&L from RealtimeBalanceManager: unrealized={}, realized={}, locked={}",
            plain_number(snapshot->unrealized_pnl_sol), plain_number(snapshot->realized_pnl_sol),
            plain_number(snapshot->locked_sol));
  // Copied one by one so that the total, the available amount and the trade counts stay at their
  // initial values; the RPC fallback then sets total, available and timestamp itself.
  figures.locked_sol = snapshot->locked_sol;
  figures.unrealized_pnl_sol = snapshot->unrealized_pnl_sol;
  figures.realized_pnl_sol = snapshot->realized_pnl_sol;
  co_return figures;
}

// Empty when there is no manager or the read fails; the caller takes either as the signal to ask
// the chain.
runtime::Task<std::optional<records::BalanceSnapshot>> balance_snapshot() {
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return std::nullopt;
  runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    kLog.warn("⚠️ [GET-BALANCE-REAL] Failed to get snapshot: {}", snapshot.error());
    co_return std::nullopt;
  }
  kLog.info("📊 [GET-BALANCE-REAL] Snapshot balance: total={}, available={}, locked={}",
            plain_number(snapshot->total_sol), plain_number(snapshot->available_sol),
            plain_number(snapshot->locked_sol));
  kLog.info("📊 [GET-BALANCE-REAL] Trading stats: total={}, open={}, win_rate={}%", snapshot->total_trades,
            snapshot->open_trades, plain_number(snapshot->win_rate));
  // Unlike in the other readers the result is not const, so the snapshot can be moved out.
  co_return std::move(snapshot).value();
}

runtime::Task<runtime::Result<json>> real_balance() {
  using Outcome = runtime::Result<json>;
  kLog.info("💰 [GET-BALANCE] Returning real mode balance (RPC + P&L tracking)");
  // Checked before any balance is read, so a locked wallet gets the error even when a snapshot
  // would be available.
  const std::optional<std::string> public_key = get_cached_public_key();
  if (!public_key) co_return Outcome::failure("Wallet not unlocked - please unlock wallet to view real balance");
  kLog.info("🔑 [GET-BALANCE] Using cached public key from unlocked wallet");

  // Read ahead of the snapshot although only the fallback uses the amounts. The two reads are
  // separate, so these figures can be there when the second one fails.
  const records::BalanceSnapshot figures = co_await profit_figures();
  const std::optional<records::BalanceSnapshot> snapshot = co_await balance_snapshot();
  if (snapshot) {
    kLog.info("✅ [GET-BALANCE-REAL] Using snapshot balance (mode-aware): {} SOL, P&L: unrealized={}, realized={}",
              plain_number(snapshot->total_sol), plain_number(snapshot->unrealized_pnl_sol),
              plain_number(snapshot->realized_pnl_sol));
    json answer = balance_answer("real", *snapshot);
    answer["source"] = "snapshot";
    co_return answer;
  }

  kLog.warn("⚠️ [GET-BALANCE-REAL] Snapshot unavailable - falling back to RPC balance");
  const runtime::Result<json> rpc = co_await fetch_sol_balance_rpc(*public_key);
  if (!rpc.ok()) {
    kLog.error("❌ [GET-BALANCE] RPC fetch failed: {}", rpc.error());
    co_return Outcome::failure("Failed to fetch balance from RPC: " + rpc.error());
  }
  const runtime::Result<double> balance = rpc_balance_sol(*rpc);
  if (!balance.ok()) co_return Outcome::failure(balance.error());
  kLog.info("✅ [GET-BALANCE-REAL] RPC fallback balance: {} SOL, locked: {}, P&L: unrealized={}, realized={}",
            plain_number(*balance), plain_number(figures.locked_sol), plain_number(figures.unrealized_pnl_sol),
            plain_number(figures.realized_pnl_sol));
  records::BalanceSnapshot fallback = figures;
  fallback.total_sol = *balance;
  // With 2 SOL on chain and 0.5 locked, 1.5 is available; with 3 locked the difference is -1 and 0
  // is reported.
  const double available = *balance - figures.locked_sol;
  fallback.available_sol = available > 0.0 ? available : 0.0;
  fallback.timestamp = runtime::synced_now_ms();
  json answer = balance_answer("real", fallback);
  answer["source"] = "rpc_fallback";
  co_return answer;
}

}  // namespace

runtime::Task<runtime::Result<json>> get_balance_for_current_mode() {
  const std::string mode = co_await current_mode();
  if (mode == "simulation") {
    json answer = co_await simulation_balance();
    co_return answer;
  }
  runtime::Result<json> answer = co_await real_balance();
  co_return answer;
}

}  // namespace quorvel::wallet
