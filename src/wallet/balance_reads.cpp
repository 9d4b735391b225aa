/*
 * Gives callers three wallet operations as coroutines that look up their backing object at call
 * time. Each gets a shared pointer, answers a null one with a fixed error, and otherwise awaits
 * the call and puts a prefix before any error text it returns. The pointer stays in the coroutine
 * frame, which keeps the object alive across the await.
 */
#include "wallet/balance_reads.hpp"

#include <memory>
#include <utility>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "utils/json/convert.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/realtime_balance.hpp"

namespace quorvel::wallet {

runtime::Task<runtime::Result<nlohmann::json>> get_balance_stats(std::optional<std::string> wallet_id) {
  const std::shared_ptr<wallet::BalanceService> service = co_await app_access::get_balance_service_with_retry();
  if (!service) co_return runtime::make_error("Balance service not available");
  // With the service task gone, the caller sees "Failed to get balance stats: Balance service
  // unavailable", which tells that case from the null service above.
  const runtime::Result<records::BalanceStats> stats = co_await service->get_stats(wallet_id.value_or("default"));
  if (!stats.ok()) co_return runtime::make_error("Failed to get balance stats: " + stats.error());
  co_return utils::json::to_value(*stats);
}

runtime::Task<runtime::Result<records::BalanceSnapshot>> get_realtime_balance() {
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return runtime::make_error("Realtime balance manager not available");
  runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) co_return runtime::make_error("Failed to get balance snapshot: " + snapshot.error());
  co_return snapshot;
}

runtime::Task<runtime::Status> update_wallet_sol_balance(double balance_sol) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::make_error("App not initialized");
  const runtime::Status stored = co_await pool->update_wallet_sol_balance(balance_sol);
  if (!stored.ok()) co_return runtime::make_error("Failed to update wallet SOL balance: " + stored.error());
  co_return runtime::Status{};
}

}  // namespace quorvel::wallet
