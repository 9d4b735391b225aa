#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::database {
class WalletBalanceSource;
}

namespace quorvel::wallet {

inline constexpr std::chrono::milliseconds kSolBalanceRpcTimeout{std::chrono::seconds(10)};

// The SOL balance of `public_key` (sent exactly as given) from the providers
// of settings.conf, HELIUS_RPC_URL first, then QUICKNODE_RPC_URL; blank ones
// are skipped and the environment is never read. A provider that cannot be
// reached, answers an `error` member, a status other than 2xx, or no
// readable non-negative integer under result.value makes way for the next;
// the first that answers a balance ends the search:
//   {"last_rpc_sync": local ms, "mode": "REAL", "provider_used": "Helius",
//    "sol_balance": 1.5, "total_lamports": 1500000000}
// Errors: "Public key cannot be empty", the settings reader's text, "No RPC
// endpoints configured. ...", "All RPC endpoints failed. Last error: ...".
// `timeout` bounds each provider's whole exchange.
runtime::Task<runtime::Result<nlohmann::json>> fetch_sol_balance_rpc(std::string public_key,
                                                            std::chrono::milliseconds timeout = kSolBalanceRpcTimeout);

// The wallet as the database's real-balance read sees it: the session's
// cached public key, and the balance through fetch_sol_balance_rpc.
std::shared_ptr<database::WalletBalanceSource> rpc_wallet_balance_source();

}  // namespace quorvel::wallet
