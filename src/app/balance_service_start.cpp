/*
 * Starts the shared balance service in a retry loop that mixes schema repair with growing waits,
 * then falls back to writing a default simulation wallet before one last start. Control stays in
 * init_balance_service, while repair_schema and write_emergency_wallet each borrow a write
 * connection from the pool and hand back a status. Those statuses are only logged, so the outcome
 * of a start alone decides what the caller gets.
 */
#include "app/balance_service_start.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "database/database.hpp"
#include "database/pool/database_pool.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "wallet/ledger.hpp"

namespace quorvel::app {
namespace {

using database::ConstantSql;
using database::Database;

const logging::Logger kLog{"quorvel_v2_lib::app"};

constexpr int kAttempts = 5;
// Starts 2 and 3 are the ones that directly follow a repair; after attempts 3 and 4 there is only
// the wait.
constexpr int kRepairedAttempts = 2;
constexpr auto kFirstWait = std::chrono::milliseconds(100);

// The repair's own wallet table differs from the service's in its defaults
// only; the fee log is the service's form, whose inserts name created_at.
constexpr ConstantSql kRepairWalletBalances =
    "CREATE TABLE IF NOT EXISTS wallet_balances (wallet_id TEXT PRIMARY KEY, "
    "mode TEXT NOT NULL CHECK (mode IN ('SIMULATION', 'REAL')), available_lamports TEXT NOT NULL DEFAULT '0', "
    "locked_lamports TEXT NOT NULL DEFAULT '0', total_lamports TEXT NOT NULL DEFAULT '0', "
    "last_updated INTEGER NOT NULL, last_rpc_sync INTEGER, "
    "created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now') * 1000))";
constexpr ConstantSql kCreateFeesLogWalletIndex = "CREATE INDEX IF NOT EXISTS idx_fees_log_wallet ON fees_log (wallet_id)";

// Every statement runs, a failed one logged.
runtime::Status repair_statements(Database& db) {
  // Tables come before indexes, because an index cannot be created on a table that does not exist.
  // IF NOT EXISTS leaves a wallet_balances table that is already there as it is, so a repair adds
  // what is missing but never alters columns.
  for (const ConstantSql table :
       {kRepairWalletBalances, wallet::kCreateFeesLog, wallet::kCreateBalanceLocks}) {
    if (auto made = db.execute_statement(table, {}); !made.ok()) kLog.warn("Table creation warning: {}", made.error());
  }
  for (const ConstantSql index : {wallet::kCreateLocksWalletIndex, wallet::kCreateLocksExpiresIndex,
                                  kCreateFeesLogWalletIndex}) {
    if (auto made = db.execute_statement(index, {}); !made.ok()) kLog.warn("Index creation warning: {}", made.error());
  }
  // Success is returned even when statements failed, so a failure that repair_schema reports comes
  // from with_connection itself.
  return {};
}

runtime::Task<runtime::Status> repair_schema(const database::DatabasePool& pool) {
  return pool.with_connection<void>(pool.write_tx(), database::kPlainTexts, &repair_statements);
}

runtime::Task<runtime::Status> write_emergency_wallet(const database::DatabasePool& pool) {
  return pool.with_connection<void>(pool.write_tx(), database::kPlainTexts, [](Database& db) {
    return wallet::init_simulation_balance(db, std::string(wallet::kDefaultWallet),
                                                    std::string(wallet::kStartingLamports),
                                                    runtime::synced_now_ms());
  });
}

}  // namespace

runtime::Task<SharedBalanceService> init_balance_service(database::DatabasePool pool,
                                                         wallet::AppHandleSlot slot,
                                                         BalanceServiceStarter start) {
  // An empty std::function tests false, and calling one would throw. Filling it here lets the loop
  // and the final start use the same starter.
  if (!start) start = &wallet::BalanceService::create;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // The pool is held by value in this coroutine, so the references lent to start and to the
    // repair stay valid across each suspension.
    runtime::Result<SharedBalanceService> started = co_await start(pool, slot);
    if (started.ok()) co_return std::move(started).value();
    kLog.warn("⚠️ Balance service init attempt {} failed: {}", attempt, started.error());
    if (attempt <= kRepairedAttempts) {
      const runtime::Status repaired = co_await repair_schema(pool);
      if (!repaired.ok()) kLog.warn("Schema creation error: {}", repaired.error());
    }
    // The shift doubles the wait: attempt 3 gives 100 * (1 << 2) = 400 ms, and the four waits add
    // up to 1.5 s. The last attempt skips it, since the fallback follows at once.
    if (attempt < kAttempts) co_await runtime::sleep_for(kFirstWait * (1 << (attempt - 1)));
  }

  kLog.error("🚨 CRITICAL: Balance service failed to initialize after {} attempts!", kAttempts);
  kLog.error("🚨 This should NEVER happen - creating emergency fallback...");
  kLog.warn("🚨 Creating EMERGENCY balance service fallback...");
  const runtime::Status written = co_await write_emergency_wallet(pool);
  // A failed write does not stop the last start, which may still succeed without it.
  if (!written.ok()) kLog.error("🚨 Emergency wallet creation failed: {}", written.error());
  runtime::Result<SharedBalanceService> last = co_await start(pool, slot);
  if (last.ok()) co_return std::move(last).value();
  kLog.error("🚨 FATAL: Even emergency balance service failed: {}", last.error());
  co_return nullptr;
}

}  // namespace quorvel::app
