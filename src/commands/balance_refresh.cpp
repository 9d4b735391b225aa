/*
 * Recalculates the wallet's balance snapshot on request and answers the SOL price in USD. For the
 * snapshot, control goes through an optional chain read, then to the shared balance manager, which
 * recalculates and is read once more for the reply. The chain read is awaited before the
 * recalculation begins, so a newly stored balance is in place by then. That first step returns
 * nothing to its caller: its failures end in the log, while a missing manager or a failed
 * recalculation becomes the error of the answer.
 */
#include "commands/balance_refresh.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app_access/shared_access.hpp"
#include "cache/token_sources.hpp"
#include "log/log.hpp"
#include "trading/orders/post_trade_balance.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/stored_trading_mode.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// In real mode the stored starting balance is the chain's: read it again.
runtime::Task<void> refresh_real_wallet_balance() {
  std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return;
  const std::optional<std::string> mode = co_await wallet::stored_trading_mode(*pool);
  // An absent mode compares unequal to "real", and the comparison is case-sensitive, so no stored
  // mode, "simulation" and "Real" leave here without a chain read.
  if (mode != "real") co_return;
  kLog.info("💰 [FORCE-REFRESH] REAL MODE - Forcing RPC balance update before snapshot refresh");
  std::optional<std::string> public_key = wallet::get_cached_public_key();
  if (!public_key) {
    kLog.warn("⚠️ [FORCE-REFRESH] No cached public key - skipping RPC refresh");
    co_return;
  }
  // Both arguments are moved because neither is used again here. The status goes to the log alone,
  // so the caller recalculates even after a failed chain read.
  const runtime::Status refreshed = co_await quorvel::trading::refresh_balance_after_trade(std::move(pool),
                                                                                       std::move(*public_key));
  if (refreshed.ok()) {
    kLog.info("✅ [FORCE-REFRESH] RPC balance updated successfully");
  } else {
    kLog.warn("⚠️ [FORCE-REFRESH] Failed to update RPC balance: {}", refreshed.error());
  }
}

}  // namespace

runtime::Task<runtime::Result<json>> force_balance_snapshot_refresh() {
  using Outcome = runtime::Result<json>;
  kLog.info("🔄 [FORCE-REFRESH] Frontend requested balance snapshot refresh");
  co_await refresh_real_wallet_balance();

  // The shared pointer is held to the end of the coroutine, which keeps the manager alive across
  // the awaits below.
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) {
    kLog.warn("⚠️ [FORCE-REFRESH] Balance manager not available");
    co_return Outcome::failure("Balance manager not available");
  }
  kLog.info("🔄 [FORCE-REFRESH] Forcing RealtimeBalanceManager to recalculate snapshot");
  // This result serves as a pass or fail check; the figures in the reply come from the separate
  // read further down.
  const runtime::Result<records::BalanceSnapshot> recalculated =
      co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
  if (!recalculated.ok()) {
    kLog.error("❌ [FORCE-REFRESH] Failed to refresh balance: {}", recalculated.error());
    co_return Outcome::failure("Failed to refresh balance: " + recalculated.error());
  }
  kLog.info("✅ [FORCE-REFRESH] Balance snapshot recalculated successfully");

  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    kLog.warn("⚠️ [FORCE-REFRESH] Failed to get snapshot after refresh: {}", snapshot.error());
    // The recalculation has already succeeded, so this still counts as success. The reply has no
    // "snapshot" or "timestamp" member here, and its reader must allow for that.
    co_return json{{"message", "Balance refreshed but snapshot unavailable"}, {"success", true}};
  }
  // Nine decimals show an amount down to one lamport, 0.000000001 SOL.
  kLog.info("📊 [FORCE-REFRESH] Fresh snapshot: total={:.9f} SOL, available={:.9f} SOL, initial_balance used in calculation",
            snapshot->total_sol, snapshot->available_sol);
  co_return json{{"message", "Balance snapshot refreshed successfully"},
                 {"snapshot",
                  {{"available_sol", snapshot->available_sol},
                   {"locked_sol", snapshot->locked_sol},
                   {"realized_pnl_sol", snapshot->realized_pnl_sol},
                   {"total_sol", snapshot->total_sol},
                   {"unrealized_pnl_sol", snapshot->unrealized_pnl_sol}}},
                 {"success", true},
                 {"timestamp", snapshot->timestamp}};
}

runtime::Task<runtime::Result<double>> get_current_sol_usd_price() {
  const std::optional<app_access::PoolAndPriceHandles> handles = co_await app_access::get_pool_and_price_handles();
  // There are three outcomes: no handles is an error, handles without a price state give the
  // default price as a success, and otherwise the price state is asked.
  if (!handles) co_return runtime::Result<double>::failure("App not initialized");
  if (!handles->sol_price) co_return cache::kDefaultSolUsdPrice;
  const double price = co_await handles->sol_price->sol_usd_price();
  co_return price;
}

}  // namespace quorvel::commands
