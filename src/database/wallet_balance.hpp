#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// What the real wallet balance lookup needs of the wallet and of the JSON-RPC
// providers. The application registers a source once both exist; until then
// the wallet counts as locked.
namespace quorvel::database {

class WalletBalanceSource {
 public:
  virtual ~WalletBalanceSource() = default;
  // The unlocked wallet's public key (base58), or none while it is locked.
  virtual std::optional<std::string> cached_public_key() = 0;
  // Asks the configured providers in turn; an object whose "sol_balance"
  // holds the balance in SOL, or the error text when every provider failed.
  virtual runtime::Task<runtime::Result<nlohmann::json>> fetch_sol_balance(std::string public_key) = 0;
};

void set_wallet_balance_source(std::shared_ptr<WalletBalanceSource> source);

}  // namespace quorvel::database
