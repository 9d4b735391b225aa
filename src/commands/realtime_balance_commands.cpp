/*
 * Reads and updates the balance through two process-wide objects, the realtime balance manager and
 * the balance service, either of which may be absent. Each function looks up what it needs on
 * every call and keeps it alive through a shared pointer while it awaits. A failed call becomes an
 * error whose prefix names the step, except in the diagnostic, which records what it finds.
 * Setting up the simulation balance uses both objects: the service stores the amount first, then
 * the manager recalculates.
 */
#include "commands/realtime_balance_commands.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app_access/global_app.hpp"
#include "database/pool/global_pool.hpp"
#include "solana/lamports.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/balance_service.hpp"

namespace quorvel::commands {
namespace {

constexpr const char* kNoManager = "Realtime balance manager not available";
// Not the same name as kFeeWallet: the simulation balance is set up under this one, while the
// statistics are read under the other.
constexpr const char* kSimulationWallet = "default_wallet";
// The balance service records every fee under this wallet.
constexpr const char* kFeeWallet = "default";


}  // namespace

runtime::Task<runtime::Result<std::vector<records::OpenTradeDetail>>> get_balance_breakdown() {
  using R = runtime::Result<std::vector<records::OpenTradeDetail>>;
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return R::failure(kNoManager);
  runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) co_return R::failure("Failed to get balance snapshot: " + snapshot.error());
  // The snapshot is a local result, so its trade list is moved out instead of copied; this is why
  // snapshot is not const here.
  co_return std::move(snapshot->open_trades_details);
}

// False means the balance is known and too small. When the balance cannot be determined, the
// answer is an error instead, so callers must tell the two apart.
runtime::Task<runtime::Result<bool>> check_available_balance(double required_sol) {
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return runtime::Result<bool>::failure(kNoManager);
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) co_return runtime::Result<bool>::failure("Failed to get balance snapshot: " + snapshot.error());
  // An exact match is enough: 1.0 available covers 1.0 required.
  co_return snapshot->available_sol >= required_sol;
}

runtime::Task<runtime::Result<std::string>> init_realtime_simulation_balance(double initial_sol) {
  using R = runtime::Result<std::string>;
  const std::shared_ptr<wallet::BalanceService> service = app_access::get_balance_service();
  if (!service) co_return R::failure("Balance service not available");
  // The service takes the amount as text in lamports: 1.5 SOL is passed as 1500000000.
  const std::string lamports = std::to_string(solana::sol_to_lamports(initial_sol));
  // Done before the manager is touched, so a failure here leaves the manager's snapshot as it was.
  const runtime::Status initialized = co_await service->init_simulation_balance(kSimulationWallet, lamports);
  if (!initialized.ok()) co_return R::failure("Failed to initialize simulation balance: " + initialized.error());
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  // A missing manager is no error at this point: the service has accepted the balance, and only
  // the recalculation is skipped. If the recalculation itself fails, the command answers an error,
  // yet nothing here undoes the initialization.
  if (manager) {
    const runtime::Result<records::BalanceSnapshot> recalculated =
        co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::balance_sync(initial_sol));
    if (!recalculated.ok()) co_return R::failure("Failed to update balance after init: " + recalculated.error());
  }
  co_return fmt::format("Simulation balance initialized with {:.4f} SOL", initial_sol);
}

runtime::Task<runtime::Result<records::BalanceStats>> get_realtime_balance_stats() {
  using R = runtime::Result<records::BalanceStats>;
  const std::shared_ptr<wallet::BalanceService> service = app_access::get_balance_service();
  if (!service) co_return R::failure("Balance service not available");
  runtime::Result<records::BalanceStats> stats = co_await service->get_stats(kFeeWallet);
  if (!stats.ok()) co_return R::failure("Failed to get balance stats: " + stats.error());
  co_return stats;
}

// Has no error result. A failed read is written under a key ending in _error, so one broken part
// does not hide the others. The trade and snapshot keys are left out altogether when the pool or
// the manager is absent, which the flags at the top explain.
runtime::Task<nlohmann::json> diagnostic_balance_status() {
  nlohmann::json status = nlohmann::json::object();
  status["balance_manager_available"] = wallet::get_realtime_balance_manager() != nullptr;
  status["balance_service_available"] = app_access::get_balance_service() != nullptr;
  const std::optional<database::DatabasePool> pool = database::get_global_database_pool();
  status["db_pool_available"] = pool.has_value();
  if (pool) {
    const runtime::Result<database::TradeList> open = co_await pool->get_all_open_trades();
    if (open.ok()) {
      nlohmann::json trades = nlohmann::json::array();
      for (const records::TradeRecord& trade : *open) trades.push_back(trade.to_value());
      // Counted from the list that was read, so the count and the array beside it agree.
      status["db_open_trades_count"] = open->size();
      status["db_open_trades"] = std::move(trades);
    } else {
      status["db_open_trades_error"] = open.error();
    }
  }
  // Looked up again after the database read was awaited, so it may differ from the flag set at the
  // start.
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (manager) {
    const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
    if (snapshot.ok()) {
      status["balance_snapshot"] = snapshot->to_value();
    } else {
      status["balance_snapshot_error"] = snapshot.error();
    }
  }
  co_return status;
}

// The balance comes from the caller as an argument. This function makes no request to the chain
// itself; it passes the figure on and answers the refreshed snapshot.
runtime::Task<runtime::Result<records::BalanceSnapshot>> sync_balance_with_rpc(double new_balance_sol) {
  using R = runtime::Result<records::BalanceSnapshot>;
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return R::failure(kNoManager);
  runtime::Result<records::BalanceSnapshot> synced = co_await wallet::refresh_balance_snapshot(*manager, new_balance_sol);
  if (!synced.ok()) co_return R::failure("Failed to sync balance: " + synced.error());
  co_return synced;
}

runtime::Task<runtime::Result<records::BalanceSnapshot>> update_realtime_balance() {
  using R = runtime::Result<records::BalanceSnapshot>;
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return R::failure(kNoManager);
  // A manual refresh carries no amount, unlike the balance sync used when the simulation balance
  // is set up, which passes the new figure along.
  runtime::Result<records::BalanceSnapshot> updated =
      co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
  if (!updated.ok()) co_return R::failure("Failed to update balance: " + updated.error());
  co_return updated;
}

}  // namespace quorvel::commands
