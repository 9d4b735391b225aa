/*
 * Runs the second start-up stage on an App that already has its pool. It settles on a balance
 * service, caches the saved public key, creates the balance manager, cleans up tokens and finally
 * starts the loops. Each step relies on what earlier ones left behind: the manager needs the
 * service, and the real balance can be fetched only with a cached key. Steps log their failures
 * and return normally, so a missing service or key shortens a later step but does not stop the
 * stage.
 */
#include "app/app_initialize.hpp"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_loops.hpp"
#include "app/balance_service_start.hpp"
#include "config/config.hpp"
#include "config/initial_loading_state.hpp"
#include "database/wallet_balance.hpp"
#include "events/events_app_emitter.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "wallet/balance_initialized.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/realtime_balance.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::app"};

// Passed as the wallet name in both probes, so the health check needs no public key; at that point
// in the start none has been loaded from the settings yet.
constexpr const char* kHealthCheckWallet = "health_check";

// A service built afresh, its events going out through the handle.
runtime::Task<SharedBalanceService> rebuild_balance_service(const App& app, const shell::AppHandle& handle) {
  return init_balance_service(*app.db_pool, wallet::make_app_handle_slot(handle));
}

// Leaves `app.balance_service` in one of three states: the healthy original, a rebuilt one, or,
// when rebuilding gives null, whatever was there before. That last case may be a service that
// failed its check or a null pointer, so later steps must still test for null and cannot take a
// non-null pointer as proof of health.
runtime::Task<void> ensure_balance_service(App& app, const shell::AppHandle& handle) {
  if (app.balance_service) {
    const runtime::Status healthy = co_await check_balance_service_health(*app.balance_service);
    if (healthy.ok()) {
      kLog.info("✅ Balance service health check PASSED");
      co_return;
    }
    kLog.error("🚨 Balance service health check FAILED: {}", healthy.error());
    SharedBalanceService rebuilt = co_await rebuild_balance_service(app, handle);
    if (rebuilt) {
      // Replaced only once the new service exists, so a failed rebuild does not take away the old
      // one.
      app.balance_service = std::move(rebuilt);
    } else {
      kLog.error("🚨 Balance service recovery FAILED!");
    }
    co_return;
  }
  kLog.error("🚨 CRITICAL: No balance service at startup! Attempting emergency initialization...");
  SharedBalanceService created = co_await rebuild_balance_service(app, handle);
  if (created) {
    app.balance_service = std::move(created);
  } else {
    kLog.error("🚨 FATAL: Emergency balance service initialization FAILED!");
  }
}

// Before any unlock, so that a real wallet's balance can be read at start.
runtime::Task<void> cache_saved_public_key() {
  kLog.info("🔑 [STARTUP] Checking for saved public key in config...");
  const runtime::Result<config::ConfigMap> settings = co_await runtime::spawn_blocking([] { return config::load_config(); });
  if (!settings.ok()) {
    kLog.warn("⚠️ [STARTUP] Failed to load config: {}", settings.error());
    co_return;
  }
  // A settings file without this key is normal before the first unlock, hence the info line where
  // a failed load gets a warning.
  const auto key = settings->find("SOLANA_PUBLIC_KEY");
  if (key == settings->end()) {
    kLog.info("📋 [STARTUP] No public key saved in config - will be available after first wallet unlock");
    co_return;
  }
  // `auto_initialize_real_balance` reads this cache later in the same start. With no key there it
  // returns before asking the chain for a balance.
  wallet::cache_public_key(key->second);
  kLog.info("✅ [STARTUP] Public key loaded from config and cached: {}", wallet::shown_public_key(key->second));
}

runtime::Task<void> start_balance_manager(App& app, const shell::AppHandle& handle) {
  if (!app.balance_service) {
    kLog.warn("⚠️ [BALANCE] Cannot initialize Realtime Balance Manager: no balance service available");
    co_return;
  }
  kLog.info("💰 [STARTUP] Initializing Realtime Balance Manager...");
  // The manager is built from the service that `ensure_balance_service` settled on, so that step
  // has to be finished first.
  const auto manager = wallet::RealtimeBalanceManager::create({app.db_pool, app.balance_service});
  const auto events = std::make_shared<const events::AppHandleEmitter>(handle);
  const runtime::Status connected = manager->set_app_handle(events);
  // A failed connection is only logged; the manager is still registered and used below.
  if (!connected.ok()) kLog.warn("Failed to set app handle for balance manager: {}", connected.error());
  // Registration comes before the balance is fetched, because the announcement takes a fresh
  // snapshot's figures only when a manager is registered.
  wallet::register_realtime_balance_manager(manager);
  co_await auto_initialize_real_balance(*app.db_pool, *events);
  // Runs in every trading mode, also when the step above skipped. Coming after it, the
  // recalculation starts with any newly fetched balance already stored.
  const runtime::Result<records::BalanceSnapshot> first =
      co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
  if (first.ok()) {
    kLog.info("✅ [BALANCE] Realtime Balance Manager initialized successfully");
  } else {
    kLog.warn("Failed to trigger initial balance update: {}", first.error());
  }
}

// Sends the cleanup to the pool's write channel and waits on a one-shot channel for the answer.
// The sending half travels inside the operation, so whoever handles it can reply to this call
// alone.
runtime::Task<runtime::Result<std::uint64_t>> cleanup_tokens_without_history(const database::DatabasePool& pool) {
  using Outcome = runtime::Result<std::uint64_t>;
  auto [tx, rx] = runtime::OneShot<Outcome>::make();
  const runtime::Status sent = database::DatabasePool::send_operation(
      pool.write_tx(),
      database::op::CleanupTokensWithoutHistoryOnStartup{database::Reply<std::uint64_t>(std::move(tx))});
  if (!sent.ok()) co_return Outcome::failure("Failed to send cleanup tokens without history operation: " + sent.error());
  // Two results are nested here. The outer one fails when no reply arrives; the inner one is the
  // cleanup's own outcome and is passed on unchanged. Three deleted tokens arrive as an outer
  // success holding an inner success holding 3.
  runtime::Result<Outcome> reply = co_await rx.recv();
  if (!reply.ok()) co_return Outcome::failure("Cleanup tokens without history operation receive failed: " + reply.error());
  co_return std::move(reply).value();
}

// A failed cleanup is logged without returning early, so `finish_initial_loading` is reached after
// success and failure alike. An early return added between the two calls would leave the loading
// state started but not finished.
runtime::Task<void> run_loading_cleanup_phase(const database::DatabasePool& pool) {
  kLog.info("🚀 [STARTUP] Starting initialization WITH dialog");
  config::start_initial_loading();
  kLog.info("🧹 [STARTUP-PHASE1] Entering cleanup phase");
  config::set_phase_cleanup();
  const runtime::Result<std::uint64_t> deleted = co_await cleanup_tokens_without_history(pool);
  if (!deleted.ok()) {
    kLog.warn("⚠️ [STARTUP-PHASE1] Failed to cleanup orphan tokens: {}", deleted.error());
  } else if (*deleted > 0) {
    kLog.info("✅ [STARTUP-PHASE1] Cleanup completed: {} orphan tokens deleted", *deleted);
  } else {
    kLog.info("✅ [STARTUP-PHASE1] No orphan tokens found - database is clean");
  }
  // No cache is loaded here; this phase consists of the log line alone.
  kLog.info("💾 [STARTUP-PHASE2] Cache loading will be handled by start_radar_live_updates");
  config::finish_initial_loading();
}

// The fresh snapshot's figures when a manager is registered, else the
// fetched balance alone.
std::string four_decimals(double sol) { return fmt::format("{:.4f}", sol); }

// Must stay below `kLog`: statics in one source file are constructed in order of definition, and
// this one takes the logger. The formatter gives amounts four decimals, so 1.23456 is shown as
// 1.2346.
const wallet::BalanceAnnouncer kStartUpAnnouncer{kLog, "AUTO-INIT-BALANCE", "rpc_auto_init_startup", four_decimals};

}  // namespace

// The statistics are asked for only after the balance was read. The returned figures are not
// examined: any successful answer passes, whatever its amount.
runtime::Task<runtime::Status> check_balance_service_health(const wallet::BalanceService& service) {
  const runtime::Result<records::WalletBalance> balance = co_await service.get_balance(kHealthCheckWallet);
  if (!balance.ok()) {
    kLog.error("❌ Health check: get_balance failed: {}", balance.error());
    co_return runtime::Status::failure("Balance service get_balance failed: " + balance.error());
  }
  kLog.info("✅ Health check: get_balance works");
  const runtime::Result<records::BalanceStats> stats = co_await service.get_stats(kHealthCheckWallet);
  if (!stats.ok()) {
    kLog.error("❌ Health check: get_stats failed: {}", stats.error());
    co_return runtime::Status::failure("Balance service get_stats failed: " + stats.error());
  }
  kLog.info("✅ Health check: get_stats works");
  co_return runtime::Status{};
}

runtime::Task<void> auto_initialize_real_balance(const database::DatabasePool& pool,
                                                 const events::EventEmitter& events) {
  kLog.info("🔍 [AUTO-INIT-BALANCE] Checking if REAL mode balance needs initialization...");
  const runtime::Result<std::optional<config::GlobalTradingConfig>> config = co_await pool.get_global_trading_config();
  // A failed read and an empty configuration both mean skip. The order of the tests matters, since
  // `*config` may be looked at only after `ok()`.
  if (!config.ok() || !*config) {
    kLog.info("📊 [AUTO-INIT-BALANCE] No config found or error - skipping");
    co_return;
  }
  if ((*config)->trading_mode != "real") {
    kLog.info("📊 [AUTO-INIT-BALANCE] Mode is '{}' - skipping (only updates REAL mode)", (*config)->trading_mode);
    co_return;
  }
  kLog.info("💰 [AUTO-INIT-BALANCE] In REAL mode - checking balance status...");
  // The stored figure only decides the line: the chain's balance replaces it.
  const runtime::Result<std::optional<double>> stored = co_await pool.get_initial_balance();
  // `*stored` is the optional and `**stored` the amount. A stored 0.0 takes the last branch
  // together with an absent value, and all three branches go on to the fetch.
  if (!stored.ok()) {
    kLog.warn("⚠️ [AUTO-INIT-BALANCE] Error checking balance: {} - will try to fetch", stored.error());
  } else if (*stored && **stored > 0.0) {
    kLog.info("📊 [AUTO-INIT-BALANCE] Current stored balance: {:.4f} SOL", **stored);
  } else {
    kLog.info("💰 [AUTO-INIT-BALANCE] Balance not set (0 or empty) - will fetch from RPC");
  }

  const std::optional<std::string> key = wallet::get_cached_public_key();
  if (!key) {
    kLog.info("🔐 [AUTO-INIT-BALANCE] Public key not in cache - wallet needs unlock");
    kLog.info("   Balance will be updated automatically after wallet unlock");
    co_return;
  }
  kLog.info("✅ [AUTO-INIT-BALANCE] Public key found in cache: {}", wallet::shown_public_key(*key));
  kLog.info("🌐 [AUTO-INIT-BALANCE] Fetching current balance from RPC...");
  const runtime::Result<nlohmann::json> fetched = co_await wallet::fetch_sol_balance_rpc(*key);
  if (!fetched.ok()) {
    kLog.error("❌ [AUTO-INIT-BALANCE] Failed to fetch RPC balance: {}", fetched.error());
    kLog.error("   Balance will be initialized after wallet unlock");
    co_return;
  }
  // Looked up and type-checked first, because `get<double>()` throws on a text. An integer counts
  // as a number, so 2 is read as 2.0. An answer that is not an object has no such field and ends
  // here as well.
  const auto sol = fetched->find("sol_balance");
  if (sol == fetched->end() || !sol->is_number()) {
    kLog.warn("⚠️ [AUTO-INIT-BALANCE] RPC response missing sol_balance field");
    co_return;
  }
  const double balance = sol->get<double>();
  kLog.info("📊 [AUTO-INIT-BALANCE] RPC balance fetched: {:.4f} SOL", balance);
  // Stored before it is announced: when the write fails, the function returns and the pages are
  // not told of a balance the database does not hold.
  const runtime::Status saved = co_await pool.store_initial_balance(balance);
  if (!saved.ok()) {
    kLog.error("❌ [AUTO-INIT-BALANCE] Failed to store initial balance: {}", saved.error());
    co_return;
  }
  kLog.info("✅ [AUTO-INIT-BALANCE] REAL balance updated from RPC: {:.4f} SOL", balance);
  co_await wallet::announce_initialized_balance(&events, balance, kStartUpAnnouncer);
}

// Each step is awaited to its end before the next begins. The key is cached before the balance
// manager starts, because that step fetches the real balance with it. The loops come last, so the
// token stream and the trading system start only after the cleanup has answered or failed.
runtime::Task<void> initialize_app(App& app, const shell::AppHandle& handle) {
  co_await ensure_balance_service(app, handle);
  co_await cache_saved_public_key();
  database::set_wallet_balance_source(wallet::rpc_wallet_balance_source());
  co_await start_balance_manager(app, handle);
  co_await run_loading_cleanup_phase(*app.db_pool);
  start_application_loops(app, handle);
}

}  // namespace quorvel::app
