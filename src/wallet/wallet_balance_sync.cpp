/*
 * Answers a balance request as JSON whose "source" tells where the figure came from. The stored
 * trading mode decides first: simulation is answered from the balance manager or a fixed figure
 * and never needs a key. Otherwise a public key is settled, then either the manager's young
 * snapshot answers or the chain is read and its figure pushed into the manager. The manager is the
 * state these steps share; each helper looks it up again and copes with there being none. An
 * answer read from the chain survives a manager that is absent or refuses the update.
 */
#include "wallet/wallet_balance_sync.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "app_access/shared_access.hpp"
#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/console_line.hpp"
#include "utils/log_text.hpp"
#include "utils/plain_number.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/stored_trading_mode.hpp"
#include "wallet/wallet_cache.hpp"
#include "wallet/wallet_data.hpp"

namespace quorvel::wallet {
namespace {

using nlohmann::json;
using utils::print_console;
using utils::print_console_line;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// Younger than this, the manager's snapshot stands for the chain.
constexpr std::int64_t kFreshSnapshotMs = 31'000;
// Enough of the address to recognise it in the console line.
constexpr std::size_t kShownKeyCharacters = 8;

// Falls back to simulation when there is no pool or no readable configuration, so a database
// problem leads to the simulation answer and not to a request to the RPC providers.
runtime::Task<std::string> current_mode() {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) {
    print_console_line("⚠️ [EFFICIENT-SYNC] No DB pool, defaulting to simulation");
    co_return "simulation";
  }
  const std::optional<std::string> mode = co_await stored_trading_mode(*pool);
  if (!mode) {
    print_console_line("⚠️ [EFFICIENT-SYNC] No trading config found, defaulting to simulation");
    co_return "simulation";
  }
  print_console("🎯 [EFFICIENT-SYNC] Trading mode from DB: {}", utils::printable(*mode));
  co_return *mode;
}

// The part that all successful answers share. The timestamp is the moment the answer is built, not
// the age of the balance; callers add the snapshot or the RPC data afterwards.
json answer(const char* source, double balance_sol) {
  return {{"success", true}, {"source", source}, {"balance_sol", balance_sol}, {"sync_timestamp", runtime::synced_now_ms()}};
}

// Has no failing path: without a manager or a snapshot the fixed figure goes out alone, and
// "realtime_snapshot" is then absent from the object.
runtime::Task<json> simulation_answer() {
  print_console_line("🎮 [EFFICIENT-SYNC] Simulation mode detected - returning simulation balance");
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return answer("simulation", kSimulationDefaultSol);
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    print_console("⚠️ [EFFICIENT-SYNC] Failed to get simulation snapshot: {}", snapshot.error());
    co_return answer("simulation", kSimulationDefaultSol);
  }
  json out = answer("simulation", snapshot->total_sol);
  out["realtime_snapshot"] = snapshot->to_value();
  co_return out;
}

// The argument, else the unlocked wallet's key, else the wallet data's.
runtime::Task<std::optional<std::string>> resolve_public_key(std::optional<std::string> given) {
  // Tests whether an argument was passed, not what it holds, so even an empty text is used and the
  // cache is not consulted.
  if (given) co_return given;
  std::optional<std::string> cached = get_cached_public_key();
  if (cached) {
    kLog.info("🔑 [EFFICIENT-SYNC] Using cached public key from unlocked wallet");
    co_return cached;
  }
  const json wallet = co_await get_wallet_data();
  const auto key = wallet.find("public_key");
  if (key != wallet.end() && key->is_string()) co_return key->get<std::string>();
  co_return std::nullopt;
}

// True when the manager's snapshot is young enough to answer for the chain.
runtime::Task<bool> snapshot_is_fresh() {
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) {
    print_console_line("🔄 [EFFICIENT-SYNC] No balance manager, fetching from RPC");
    co_return false;
  }
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) {
    print_console_line("🔄 [EFFICIENT-SYNC] No cached balance available, fetching from RPC");
    co_return false;
  }
  // Both times are in milliseconds, and the synced clock is also the one that stamps the answers.
  const std::int64_t age_ms = runtime::synced_now_ms() - snapshot->timestamp;
  // The limit itself is already too old: an age of 30999 ms passes and prints as 30 seconds, while
  // 31000 ms leads to the RPC read.
  if (age_ms < kFreshSnapshotMs) {
    print_console("✅ [EFFICIENT-SYNC] Balance is fresh ({} seconds old), using cached", age_ms / 1000);
    co_return true;
  }
  print_console("🔄 [EFFICIENT-SYNC] Balance is {} seconds old, fetching from RPC", age_ms / 1000);
  co_return false;
}

// Takes the snapshot anew instead of receiving the one snapshot_is_fresh judged. A manager or
// snapshot that is unavailable at this point gives an error, not a turn to the RPC.
runtime::Task<runtime::Result<json>> cached_answer() {
  using Outcome = runtime::Result<json>;
  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) co_return Outcome::failure("No balance manager available");
  const runtime::Result<records::BalanceSnapshot> snapshot = co_await wallet::get_balance_snapshot(*manager);
  if (!snapshot.ok()) co_return Outcome::failure("Failed to get cached balance: " + snapshot.error());
  print_console_line("⚡ [EFFICIENT-SYNC] Using cached realtime balance");
  json out = answer("cached_realtime", snapshot->total_sol);
  out["realtime_snapshot"] = snapshot->to_value();
  co_return out;
}

// Reads the chain first and the manager second. Only a failed read or an unreadable amount fails
// the call; from there on the balance is known, and trouble with the manager merely changes the
// source to "rpc_only".
runtime::Task<runtime::Result<json>> rpc_answer(std::string public_key) {
  using Outcome = runtime::Result<json>;
  print_console("📡 [EFFICIENT-SYNC] Fetching fresh balance from RPC for: {}",
                utils::first_characters(public_key, kShownKeyCharacters));
  runtime::Result<json> rpc = co_await fetch_sol_balance_rpc(std::move(public_key));
  if (!rpc.ok()) {
    print_console("❌ [EFFICIENT-SYNC] RPC fetch failed: {}", rpc.error());
    co_return Outcome::failure("Failed to fetch balance from RPC: " + rpc.error());
  }
  // Copies the amount out as a number before the branches below move the whole RPC object into the
  // answer.
  const runtime::Result<double> balance = rpc_balance_sol(*rpc);
  if (!balance.ok()) co_return Outcome::failure(balance.error());

  const std::shared_ptr<const wallet::RealtimeBalanceManager> manager = wallet::get_realtime_balance_manager();
  if (!manager) {
    json out = answer("rpc_only", *balance);
    out["rpc_data"] = std::move(rpc).value();
    co_return out;
  }
  // Hands the chain's figure to the manager, so a following call without force can be answered
  // from the snapshot while it is young.
  const runtime::Result<records::BalanceSnapshot> synced = co_await wallet::refresh_balance_snapshot(*manager, *balance);
  if (!synced.ok()) {
    print_console("⚠️ [EFFICIENT-SYNC] Failed to sync with realtime system: {}", synced.error());
    json out = answer("rpc_only", *balance);
    out["rpc_data"] = std::move(rpc).value();
    // Tells the caller that the balance is good although the manager did not take it; the branch
    // without a manager leaves this field out.
    out["sync_error"] = synced.error();
    co_return out;
  }
  print_console("✅ [EFFICIENT-SYNC] Synced {} SOL with realtime system", utils::plain_number(*balance));
  json out = answer("rpc_fresh", *balance);
  out["rpc_data"] = std::move(rpc).value();
  out["realtime_snapshot"] = synced->to_value();
  co_return out;
}

}  // namespace

runtime::Task<runtime::Result<json>> sync_wallet_balance(std::optional<std::string> public_key,
                                                std::optional<bool> force_rpc_fetch) {
  using Outcome = runtime::Result<json>;
  print_console("🔍 [EFFICIENT-SYNC] Received force_rpc_fetch parameter: {}",
                force_rpc_fetch ? fmt::format("Some({})", *force_rpc_fetch) : std::string("None"));
  // An omitted flag means no force, the same as false.
  const bool force = force_rpc_fetch.value_or(false);
  print_console("🔍 [EFFICIENT-SYNC] force_rpc value after unwrap: {}", force);

  const std::string mode = co_await current_mode();
  // Decided before the key is looked up, so simulation works with a locked wallet and ignores the
  // force flag. Only this exact text takes the branch; other modes go on to the key and the
  // balance.
  if (mode == "simulation") {
    json simulated = co_await simulation_answer();
    co_return simulated;
  }

  print_console_line("💰 [EFFICIENT-SYNC] Real trading mode - will fetch from RPC or use fresh cache");
  const std::optional<std::string> key = co_await resolve_public_key(std::move(public_key));
  // The key is required even when the snapshot could answer, so a fresh snapshot does not help
  // without one.
  if (!key) co_return Outcome::failure("No public key available - wallet may not be unlocked");
  if (force) {
    print_console_line("🔄 [EFFICIENT-SYNC] Force RPC fetch requested");
  } else {
    const bool fresh = co_await snapshot_is_fresh();
    if (fresh) {
      runtime::Result<json> cached = co_await cached_answer();
      co_return cached;
    }
  }
  runtime::Result<json> fetched = co_await rpc_answer(*key);
  co_return fetched;
}

}  // namespace quorvel::wallet
