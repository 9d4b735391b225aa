/*
 * Brings the stored and displayed SOL balance up to date once a trade has gone through. The steps
 * run in a fixed order: wait, fetch, store, recalculate the snapshot, then notify the front end,
 * so the event goes out after the new balance is stored. Fetching and storing decide the returned
 * status; the last two steps are skipped when their manager or handle is missing.
 */
#include "trading/orders/post_trade_balance.hpp"

#include <nlohmann/json.hpp>

#include "app_access/app_handle_cell.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/sol_balance_rpc.hpp"

namespace quorvel::trading {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::commands::real_trading_jupiter"};

}  // namespace

// Both arguments are taken by value, so the coroutine keeps the pool and the key alive while it is
// suspended.
runtime::Task<runtime::Status> refresh_balance_after_trade(std::shared_ptr<database::DatabasePool> pool,
                                                  std::string public_key) {
  kLog.info("🔄 [BALANCE-UPDATE-POST-TRADE] Fetching fresh balance from RPC after successful trade...");
  co_await runtime::sleep_for(kPostTradeBalanceDelay);
  const runtime::Result<nlohmann::json> fetched = co_await wallet::fetch_sol_balance_rpc(public_key);
  if (!fetched.ok()) {
    kLog.warn("⚠️ [BALANCE-UPDATE-POST-TRADE] Failed to fetch RPC balance: {}", fetched.error());
    co_return runtime::Status::failure("Failed to fetch RPC balance: " + fetched.error());
  }
  const auto sol = fetched->find("sol_balance");
  // A missing or non-numeric balance ends here, so the stored starting balance is not overwritten
  // with a made-up figure.
  if (sol == fetched->end() || !sol->is_number()) co_return runtime::Status::failure("No SOL balance in RPC response");
  const double balance = sol->get<double>();
  kLog.info("📊 [BALANCE-UPDATE-POST-TRADE] RPC balance fetched: {:.9f} SOL", balance);

  // The real wallet's balance, so it is the real starting balance even when
  // the configuration has switched to simulation meanwhile.
  runtime::Status stored = runtime::Status::failure("Database pool not available");
  // A null pool leaves the failure above in place and is then handled like a failed store.
  if (pool) stored = co_await pool->store_real_initial_balance(balance);
  if (!stored.ok()) {
    kLog.warn("❌ [BALANCE-UPDATE-POST-TRADE] Failed to store balance: {}", stored.error());
    co_return runtime::Status::failure("Failed to store balance: " + stored.error());
  }
  kLog.info("✅ [BALANCE-UPDATE-POST-TRADE] Balance updated: {:.9f} SOL", balance);

  if (const auto manager = wallet::get_realtime_balance_manager()) {
    (void)co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
    kLog.info("✅ [BALANCE-UPDATE-POST-TRADE] Balance snapshot recalculated");
  }
  if (const auto handle = app_access::get_app_handle()) {
    (void)handle->emit("balance-should-refresh", nlohmann::json(nullptr));
    kLog.info("✅ [BALANCE-UPDATE-POST-TRADE] Emitted balance-should-refresh event to frontend");
  }
  co_return runtime::Status{};
}

}  // namespace quorvel::trading
