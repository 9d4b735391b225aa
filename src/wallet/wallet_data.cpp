/*
 * Builds the wallet's balance object from whichever source can answer. A cached public key leads
 * to the RPC providers, no key leads to the balance service, and each has a placeholder of zeros
 * for its failure, with the mode text telling them apart. Errors of the service call reach only
 * direct callers; get_wallet_data turns them into the placeholder.
 */
#include "wallet/wallet_data.hpp"

#include <memory>

#include "app_access/shared_access.hpp"
#include "utils/console_line.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::wallet {
namespace {

using nlohmann::json;

// Extends the common placeholder with the two flags that ask for the unlock, so readers of the
// balance fields find the same shape.
json locked_wallet() {
  json locked = fallback_wallet_balance("LOCKED");
  locked["encrypted"] = true;
  locked["needs_unlock"] = true;
  return locked;
}

}  // namespace

json fallback_wallet_balance(const char* mode) {
  return json{{"configured", false}, {"mode", mode}, {"sol_balance", 0}, {"total_lamports", 0}};
}

runtime::Task<runtime::Result<json>> get_wallet_balance_from_service(std::optional<std::string> wallet_id) {
  const std::shared_ptr<wallet::BalanceService> service = co_await app_access::get_balance_service_with_retry();
  if (!service) co_return runtime::make_error("Balance service not available");
  const runtime::Result<records::WalletBalance> balance = co_await service->get_balance(wallet_id.value_or("default"));
  if (!balance.ok()) co_return runtime::make_error("Failed to get wallet balance: " + balance.error());
  co_return balance->to_value();
}

runtime::Task<json> get_wallet_data() {
  // Copied once at the start: is_unlocked describes this moment, even if the wallet is locked
  // while the balance is being fetched.
  const std::optional<std::string> public_key = get_cached_public_key();
  json wallet_info;
  if (public_key) {
    utils::print_console_line("📊 Using cached public key for wallet data: " + public_key->substr(0, 8));
    runtime::Result<json> fetched = co_await fetch_sol_balance_rpc(*public_key);
    // A failed read changes only wallet_info; is_unlocked stays true because the key was there.
    wallet_info = fetched.ok() ? std::move(fetched).value() : fallback_wallet_balance("CACHED_ERROR");
  } else {
    runtime::Result<json> stored = co_await get_wallet_balance_from_service(std::nullopt);
    if (stored.ok()) {
      utils::print_console_line("📊 Using get_wallet_balance for wallet data");
      wallet_info = std::move(stored).value();
    } else {
      utils::print_console_line("📊 Wallet locked/encrypted - unlock required for trading");
      wallet_info = locked_wallet();
    }
  }
  co_return json{{"is_unlocked", public_key.has_value()}, {"wallet_info", std::move(wallet_info)}};
}

}  // namespace quorvel::wallet
