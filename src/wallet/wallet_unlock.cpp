/*
 * Unlocks the wallet in two stages. The first decrypts the key, derives the address and fills both
 * cells of the wallet cache, and it alone can end in an error. The second reads the balance and,
 * in real mode, stores and announces it; its failures are logged or replaced by a placeholder and
 * the unlock still succeeds.
 */
#include "wallet/wallet_unlock.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app_access/shared_access.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "log/log.hpp"
#include "utils/plain_number.hpp"
#include "wallet/balance_initialized.hpp"
#include "wallet/key_input.hpp"
#include "wallet/key_manager.hpp"
#include "wallet/wallet_cache.hpp"
#include "wallet/wallet_data.hpp"

namespace quorvel::wallet {
namespace {

using nlohmann::json;

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

// Has to stay below kLog, which it is built from: objects at this level are initialised in the
// order they are defined.
const wallet::BalanceAnnouncer kUnlockAnnouncer{kLog, "UNLOCK-WALLET", "rpc_after_unlock", utils::plain_number};

// A missing or non-numeric field counts as 0, which take_real_balance treats as nothing to store.
// The integer 0 of the fallback object is read the same way.
double sol_balance_of(const json& wallet_info) {
  const auto sol = wallet_info.find("sol_balance");
  return sol != wallet_info.end() && sol->is_number() ? sol->get<double>() : 0.0;
}

// In real mode the chain's balance becomes the stored starting balance.
runtime::Task<void> take_real_balance(const json& wallet_info) {
  const std::shared_ptr<database::DatabasePool> pool = co_await app_access::get_database_pool();
  if (!pool) co_return;
  const auto config = co_await pool->get_global_trading_config();
  if (!config.ok() || !*config) co_return;
  if ((*config)->trading_mode != "real") {
    kLog.info("📊 [UNLOCK-WALLET] In {} mode - balance update skipped", (*config)->trading_mode);
    co_return;
  }
  kLog.info("💰 [UNLOCK-WALLET] In REAL mode - updating balance from RPC...");
  const double balance = sol_balance_of(wallet_info);
  // Written as a negation so that NaN is turned away as well. A failed read arrives here as 0, so
  // it cannot overwrite a good stored balance.
  if (!(balance > 0.0)) {
    kLog.warn("⚠️ [UNLOCK-WALLET] RPC balance is 0 - not updating stored balance");
    co_return;
  }
  const runtime::Status stored = co_await pool->store_initial_balance(balance);
  if (!stored.ok()) {
    kLog.warn("⚠️ [UNLOCK-WALLET] Failed to update balance: {}", stored.error());
    // Stops before the announcement, so no event reports a balance that was not stored.
    co_return;
  }
  kLog.info("✅ [UNLOCK-WALLET] Balance updated from RPC: {} SOL", utils::plain_number(balance));
  // The local shared pointer keeps the emitter alive while the call below works with the raw one.
  const std::shared_ptr<const events::EventEmitter> events = events::get_event_emitter();
  co_await wallet::announce_initialized_balance(events.get(), balance, kUnlockAnnouncer);
}

}  // namespace

runtime::Task<runtime::Result<json>> unlock_trading_wallet(wallet::SecretText password, std::chrono::milliseconds rpc_timeout) {
  const runtime::Result<wallet::SecretText> key = co_await wallet::load_private_key_encrypted(std::move(password));
  if (!key.ok()) co_return runtime::make_error("Failed to decrypt wallet: " + key.error());
  const runtime::Result<std::string> public_key = wallet::public_key_from_private_key(key->view());
  if (!public_key.ok()) co_return runtime::make_error("Failed to extract public key: " + public_key.error());
  // Cached only after the address has been derived, so an unusable key leaves the cache as it was.
  // The private key goes in before the public one, the reverse of the order in lock_wallet_keys.
  cache_private_key(key->view());
  cache_public_key(*public_key);

  runtime::Result<json> fetched = co_await fetch_sol_balance_rpc(*public_key, rpc_timeout);
  const json wallet_info = fetched.ok() ? std::move(fetched).value() : fallback_wallet_balance("UNKNOWN");
  // Takes wallet_info by reference and is awaited here, while the object still lives; the same
  // object then goes into the answer.
  co_await take_real_balance(wallet_info);
  co_return json{{"needs_unlock", false}, {"public_key", *public_key}, {"success", true}, {"wallet_info", wallet_info}};
}

}  // namespace quorvel::wallet
