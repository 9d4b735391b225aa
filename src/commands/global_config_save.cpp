/*
 * Saves the global trading configuration and guards a change of trading mode. The value is decoded
 * and its mode compared with the stored one; a switch must pass the open-trades check and, towards
 * real, the terms check, after which a starting balance is sought. Then the configuration is
 * written, the strategy's cache dropped, a switch read back, and the balance and configuration
 * announced. A refusal before the write leaves the stored configuration as it was, while a failed
 * read-back is reported after the write has already succeeded.
 */
#include "commands/global_config_save.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "runtime/clock.hpp"
#include "runtime/synced_clock.hpp"
#include "runtime/time.hpp"
#include "strategy/config_cache.hpp"
#include "utils/console_line.hpp"
#include "utils/json/shallow_parse.hpp"
#include "utils/log_text.hpp"
#include "utils/parse_number.hpp"
#include "utils/plain_number.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/stored_balances.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands {
namespace {

using nlohmann::json;
using config::GlobalTradingConfig;
using utils::plain_number;
using utils::print_console;
using utils::printable;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr const char* kBlockedEvent = "mode-switch-blocked";
// Joined with the wallet's public key, so each wallet has its own terms record and accepting with
// one does not cover another.
constexpr const char* kTermsKeyPrefix = "accepted_tos_v1:";
constexpr const char* kRealStartKey = "initial_balance_real";
constexpr const char* kTermsRefusal =
    "Terms of Service not accepted. You must accept the TOS before enabling real trading mode.";
// Waited between the write and the read-back, so every verified switch takes at least this long.
constexpr auto kReadBackDelay = std::chrono::milliseconds(100);

// Fractional milliseconds with three decimals: one and a half milliseconds reads "1.500ms".
std::string elapsed_since(runtime::Clock::time_point start) {
  const std::chrono::duration<double, std::milli> elapsed = runtime::Clock::now() - start;
  return fmt::format("{:.3f}ms", elapsed.count());
}

// Any other text would read as real to some readers and as simulation to
// others.
runtime::Result<GlobalTradingConfig> decode(const json& value) {
  runtime::Result<GlobalTradingConfig> decoded = GlobalTradingConfig::from_value(value);
  if (!decoded.ok()) return runtime::Error{"Invalid global config format: " + decoded.error()};
  // The match is exact, so "Real" is refused. After this the new mode is one of two known words,
  // which is why the log lines print it as it is but pass the stored old mode through printable.
  if (decoded->trading_mode != "simulation" && decoded->trading_mode != "real") {
    return runtime::Error{"Invalid global config format: trading_mode must be simulation or real"};
  }
  return decoded;
}

// Turns a missing emitter into an ordinary failure, so callers have one status to handle. The
// shared pointer keeps the emitter alive during the call.
runtime::Status emit(std::string_view event, const json& payload) {
  const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  if (!events) return runtime::Status::failure("no app handle");
  return events->emit(event, payload);
}

// Only a JSON object whose `accepted` is the boolean true.
bool terms_accepted(const std::optional<std::string>& stored) {
  if (!stored) return false;
  const utils::json::ShallowValue parsed = utils::json::parse_shallow(*stored);
  if (parsed.too_deep || !parsed.value.is_object()) return false;
  const auto accepted = parsed.value.find("accepted");
  // The type test comes first because get<bool> throws on other types. Both {"accepted": 1} and
  // {"accepted": "true"} therefore give false.
  return accepted != parsed.value.end() && accepted->is_boolean() && accepted->get<bool>();
}

// Succeeds only when the query worked and found no open trade; a failed query blocks the switch
// too. The parameters are references held across awaits, so the caller has to keep them alive
// until the task ends, as the save does by awaiting it directly.
runtime::Task<runtime::Status> refuse_while_trades_open(const database::DatabasePool& pool, const std::string& old_mode,
                                               const std::string& new_mode) {
  const runtime::Result<database::TradeList> open = co_await pool.get_all_open_trades();
  if (!open.ok()) co_return runtime::Status::failure("Failed to check open trades: " + open.error());
  const std::size_t count = open->size();
  print_console("📊 [MODE-SWITCH-CHECK] Found {} open trades", count);
  if (count == 0) {
    kLog.info("✅ [MODE-SWITCH] Pre-checks passed - no open trades");
    co_return runtime::Status{};
  }
  const std::string refusal = fmt::format(
      "Cannot switch trading mode while you have {} open trade(s). Please close all trades and disable trading "
      "before switching modes.",
      count);
  print_console("🚫 [MODE-SWITCH-BLOCKED] {}", refusal);
  // Asked separately from emit so that the console can tell a missing emitter from a failed send.
  // The refusal is returned either way.
  if (!events::get_event_emitter()) {
    print_console("❌ [MODE-SWITCH-BLOCKED] No app handle available to emit event");
    co_return runtime::Status::failure(refusal);
  }
  const json payload{{"attempted_mode", new_mode},
                     {"current_mode", old_mode},
                     {"message", refusal},
                     {"open_trades_count", count},
                     {"reason", "open_trades"}};
  print_console("📤 [MODE-SWITCH-BLOCKED] Emitting event to frontend with payload: {}", printable(payload.dump()));
  const runtime::Status sent = emit(kBlockedEvent, payload);
  if (sent.ok()) {
    print_console("✅ [MODE-SWITCH-BLOCKED] Event emitted successfully to frontend");
  } else {
    print_console("❌ [MODE-SWITCH-BLOCKED] Failed to emit event: {}", sent.error());
  }
  // The event only informs the page. Whether it was delivered has no influence on the refusal.
  co_return runtime::Status::failure(refusal);
}

// The unlocked wallet's public key once its terms record is found accepted.
// A locked wallet is refused too: no unlock checks the terms afterwards.
runtime::Task<runtime::Result<std::string>> accepted_wallet(const database::DatabasePool& pool, const std::string& old_mode) {
  kLog.info("📜 [MODE-SWITCH-TO-REAL] Verifying Terms of Service acceptance...");
  // Empty while no key is cached. That case skips the lookup and falls through to the same refusal
  // as a record that is not accepted.
  const std::optional<std::string> public_key = wallet::get_cached_public_key();
  if (public_key) {
    const runtime::Result<std::optional<std::string>> record = co_await pool.get_config(kTermsKeyPrefix + *public_key);
    if (!record.ok()) {
      const std::string failure = "Failed to verify TOS acceptance: " + record.error();
      kLog.warn("⚠️ [MODE-SWITCH-TO-REAL] {}", failure);
      // A database error leaves here without a blocked event, since it says nothing about whether
      // the terms were accepted.
      co_return runtime::Error{failure};
    }
    if (terms_accepted(*record)) {
      kLog.info("✅ [MODE-SWITCH-TO-REAL] TOS acceptance verified for wallet {}", printable(*public_key));
      co_return *public_key;
    }
  }
  // Reached without a key, without a record, or with a record that terms_accepted rejects; all
  // three give the same message and event.
  kLog.warn("🚫 [MODE-SWITCH-TO-REAL] {}", kTermsRefusal);
  (void)emit(kBlockedEvent, json{{"attempted_mode", "real"},
                                 {"current_mode", old_mode},
                                 {"message", kTermsRefusal},
                                 {"reason", "tos_not_accepted"}});
  co_return runtime::Error{kTermsRefusal};
}

runtime::Task<void> recalculate_balance() {
  // Without a manager there is no snapshot to renew, and the function ends quietly.
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return;
  (void)co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
}

// The real mode trades from the wallet's chain balance; no outcome here stops
// the save.
runtime::Task<void> ensure_real_starting_balance(const database::DatabasePool& pool, std::string public_key) {
  kLog.info("💰 [MODE-SWITCH-TO-REAL] Checking/initializing REAL balance...");
  const runtime::Result<std::optional<std::string>> stored = co_await pool.get_config(kRealStartKey);
  // A failed read, a missing entry and unparsable text all become an empty value and lead to the
  // fetch below.
  const std::optional<double> current = stored.ok() && *stored ? utils::parse_f64(**stored) : std::nullopt;
  // A positive stored amount is kept, so switching to real again does not replace it: "2.5" ends
  // here, while "0" goes on to the RPC fetch.
  if (current && *current > 0.0) {
    kLog.info("✅ [MODE-SWITCH-TO-REAL] Balance already set: {} SOL", plain_number(*current));
    co_return;
  }
  kLog.info("💰 [MODE-SWITCH-TO-REAL] Balance not set - initializing from RPC...");
  const runtime::Result<json> fetched = co_await wallet::fetch_sol_balance_rpc(std::move(public_key));
  if (!fetched.ok()) {
    kLog.warn("⚠️ [MODE-SWITCH-TO-REAL] Failed to fetch RPC balance: {}", fetched.error());
    co_return;
  }
  const auto sol = fetched->find("sol_balance");
  // The field is checked for presence and type before get<double>, which would throw on a string
  // or null and so end the save.
  if (sol == fetched->end() || !sol->is_number()) {
    kLog.warn("⚠️ [MODE-SWITCH-TO-REAL] RPC response missing sol_balance");
    co_return;
  }
  const double balance = sol->get<double>();
  // An empty wallet's 0 is handed on like any other amount. Because the check above asks for more
  // than 0, a stored 0 leads to a new fetch at the next switch to real.
  const runtime::Status saved = co_await wallet::store_initial_balance_for_mode("real", balance);
  if (!saved.ok()) {
    kLog.warn("⚠️ [MODE-SWITCH-TO-REAL] Failed to store initial balance: {}", saved.error());
    co_return;
  }
  kLog.info("✅ [MODE-SWITCH-TO-REAL] Balance initialized from RPC: {} SOL", plain_number(balance));
  // This test only keeps the log line from announcing a recalculation that cannot run;
  // recalculate_balance fetches the manager again and repeats the check.
  if (!wallet::get_realtime_balance_manager()) co_return;
  kLog.info("🔄 [MODE-SWITCH-TO-REAL] Forcing balance snapshot recalculation with new initial_balance_real");
  co_await recalculate_balance();
}

runtime::Task<runtime::Status> verify_switch(const database::DatabasePool& pool, const std::string& old_mode,
                                    const std::string& new_mode, runtime::Clock::time_point start) {
  kLog.warn("🔄 [MODE-SWITCH] Initiating trading mode switch: {} → {}", printable(old_mode), new_mode);
  co_await runtime::sleep_for(kReadBackDelay);
  // Reads through the pool rather than trusting the configuration in memory. A read error, an
  // absent configuration and a different mode are each reported as a failure.
  const runtime::Result<std::optional<GlobalTradingConfig>> saved = co_await pool.get_global_trading_config();
  if (!saved.ok()) co_return runtime::Status::failure("Failed to verify saved config: " + saved.error());
  if (!*saved) co_return runtime::Status::failure("Configuration verification failed: no config found after save");
  if ((*saved)->trading_mode != new_mode) {
    co_return runtime::Status::failure(fmt::format("Configuration verification failed: expected mode '{}' but got '{}'",
                                          new_mode, (*saved)->trading_mode));
  }
  kLog.info("✅ [MODE-SWITCH] Configuration verified: mode is '{}'", new_mode);
  // The page hears of the new mode only after the read-back has confirmed it. A failed send is
  // logged and the switch still counts as done.
  if (events::get_event_emitter()) {
    const runtime::Status sent = emit("trading-mode-changed", json{{"action", "mode_changed"},
                                                          {"new_mode", new_mode},
                                                          {"old_mode", old_mode},
                                                          {"timestamp", runtime::synced_now_ms()}});
    if (sent.ok()) {
      kLog.info("✅ [MODE-SWITCH] Mode change event emitted to frontend");
    } else {
      kLog.warn("⚠️ [MODE-SWITCH] Failed to emit mode change event: {}", sent.error());
    }
  }
  // The time runs from the start of the save, so it includes the checks, a possible balance fetch
  // and the read-back delay.
  kLog.warn("✅ [MODE-SWITCH] Trading mode switch completed: {} → {} (took {})", printable(old_mode), new_mode,
            elapsed_since(start));
  co_return runtime::Status{};
}

// Runs after every successful save, not just after a switch. The recalculation comes before the
// snapshot is read so that the event can carry renewed figures, and it takes place even when there
// is no emitter.
runtime::Task<void> announce_balance(const GlobalTradingConfig& config) {
  kLog.info("🔄 [UPDATE-CONFIG] Triggering balance refresh");
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return;
  (void)co_await wallet::recalculate_balance_snapshot(*manager, wallet::BalanceUpdate::manual_refresh());
  if (!events::get_event_emitter()) co_return;
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    // The configuration is already stored here, so a missing snapshot costs only the balance
    // event.
    kLog.warn("⚠️ [UPDATE-CONFIG] Failed to get balance snapshot: {}", snapshot.error());
    co_return;
  }
  (void)emit("balance-updated", json{{"available_sol", snapshot->available_sol},
                                     {"balance_sol", snapshot->total_sol},
                                     {"locked_sol", snapshot->locked_sol},
                                     {"losing_trades", snapshot->losing_trades},
                                     {"mode", config.trading_mode},
                                     {"open_trades", snapshot->open_trades},
                                     {"realized_pnl", snapshot->realized_pnl_sol},
                                     {"timestamp", snapshot->timestamp},
                                     {"total_trades", snapshot->total_trades},
                                     {"unrealized_pnl", snapshot->unrealized_pnl_sol},
                                     {"win_rate", snapshot->win_rate},
                                     {"winning_trades", snapshot->winning_trades}});
  kLog.info("✅ [UPDATE-CONFIG] Balance update event emitted");
}

// Returns nothing on purpose: a failed event is logged and cannot turn a finished save into an
// error.
void announce_config(const GlobalTradingConfig& config) {
  if (!events::get_event_emitter()) return;
  const runtime::Status sent = emit("config-updated", json{{"buy_amount_sol", config.buy_amount_sol},
                                                  {"timestamp", runtime::synced_now_ms()},
                                                  {"trading_enabled", config.trading_enabled},
                                                  {"trading_mode", config.trading_mode}});
  if (sent.ok()) {
    kLog.info("✅ [UPDATE-CONFIG] Config-updated event emitted");
  } else {
    kLog.warn("⚠️ [UPDATE-CONFIG] Failed to emit config-updated event: {}", sent.error());
  }
}

}  // namespace

// Takes the JSON by value because a coroutine can outlive the caller's argument.
runtime::Task<runtime::Status> save_global_trading_config_checked(json value) {
  const runtime::Clock::time_point start = runtime::Clock::now();
  runtime::Result<GlobalTradingConfig> decoded = decode(value);
  if (!decoded.ok()) co_return runtime::Status::failure(decoded.error());
  const GlobalTradingConfig config = std::move(decoded).value();
  // Held until the end of the coroutine, which keeps the pool alive for the helpers that take it
  // by reference across their awaits.
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return runtime::Status::failure("App not initialized");

  const runtime::Result<std::optional<GlobalTradingConfig>> stored = co_await pool->get_global_trading_config();
  if (!stored.ok()) co_return runtime::Status::failure("Failed to get old config: " + stored.error());
  // With nothing stored the old mode counts as simulation. A first save in real mode is therefore
  // a switch and passes all the checks, while a first save in simulation is not.
  const std::string old_mode = *stored ? (*stored)->trading_mode : "simulation";
  const std::string& new_mode = config.trading_mode;
  const bool switching = old_mode != new_mode;
  if (switching) {
    print_console("🔄 [CONFIG-SAVE] TRADING MODE CHANGE DETECTED: {} → {}", printable(old_mode), new_mode);
    // Comes before the terms and balance steps, so an open trade stops the switch before any
    // balance is fetched or stored.
    const runtime::Status free = co_await refuse_while_trades_open(*pool, old_mode, new_mode);
    if (!free.ok()) co_return free;
    if (new_mode == "real") {
      runtime::Result<std::string> wallet = co_await accepted_wallet(*pool, old_mode);
      if (!wallet.ok()) co_return runtime::Status::failure(wallet.error());
      // Placed after both refusals and before the write, so the starting balance is dealt with
      // before real mode is stored. It returns no status, and the save goes on without a balance.
      co_await ensure_real_starting_balance(*pool, std::move(wallet).value());
    }
  }

  const runtime::Status saved = co_await pool->save_global_trading_config(config);
  if (!saved.ok()) co_return runtime::Status::failure("Failed to save global config: " + saved.error());
  kLog.info("✅ [CONFIG-SAVE] Configuration saved to database in {}", elapsed_since(start));
  kLog.info("🔧 [CONFIG-SAVE] trading_enabled={}, trading_mode={}, buy_amount_sol={}", config.trading_enabled,
            new_mode, plain_number(config.buy_amount_sol));
  // Follows the write because a reader could otherwise refill the cache with the old
  // configuration. It precedes the read-back so that a failure there does not leave the old entry
  // in place.
  strategy::invalidate_config_cache();

  if (switching) {
    const runtime::Status verified = co_await verify_switch(*pool, old_mode, new_mode, start);
    // Leaving here skips both announcements below, although the write itself has gone through.
    if (!verified.ok()) co_return verified;
  }
  // From here on no result is examined: the balance and configuration events are sent where
  // possible, and the save reports success.
  co_await announce_balance(config);
  announce_config(config);
  co_return runtime::Status{};
}

}  // namespace quorvel::commands
