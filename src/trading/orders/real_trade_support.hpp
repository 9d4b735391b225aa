#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_swap.hpp"
#include "wallet/secret_text.hpp"

namespace quorvel::database {
class DatabasePool;
}

// What the real buy and the real sell share.
namespace quorvel::trading {

struct WalletKeys {
  wallet::SecretText private_key;
  std::string public_key;
};

struct RealTradeStart {
  std::shared_ptr<database::DatabasePool> pool;
  WalletKeys keys;
};

// The checks a real trade makes before anything else, in this order:
// "Database pool not available"; both keys of the unlocked wallet, read
// before either is checked ("Private key required - wallet must be
// unlocked", then "Public key required - wallet must be unlocked");
// "Amount must be positive"; "Invalid mint address" unless the mint, which
// goes into URLs and records, is an account address.
runtime::Task<runtime::Result<RealTradeStart>> begin_real_trade(std::string mint, double amount);

// The answer of an exchange as the real trade gives it: {"details",
// "provider", "signature", "success"} for a landed swap, else the exchange
// error as "Jupiter Ultra API error: ..." or the outcome's error; a landed
// swap without a signature answers "No transaction signature". Logged
// under `tag` ("REAL-BUY-JUPITER").
runtime::Result<nlohmann::json> swap_result(std::string_view tag, runtime::Result<swap::jupiter_ultra::UltraSwapOutcome> exchanged);

// Books what a swap that landed and failed cost the wallet (its
// `failed_fee_lamports`) in the balance service's fee log, as the network
// fee of `trade_id`; nothing else is recorded, since nothing was swapped.
// Any other exchange books nothing. A refused record is only logged.
runtime::Task<void> book_failed_swap_fee(std::string_view tag,
                                         const runtime::Result<swap::jupiter_ultra::UltraSwapOutcome>& exchanged,
                                         std::string trade_id);

}  // namespace quorvel::trading
