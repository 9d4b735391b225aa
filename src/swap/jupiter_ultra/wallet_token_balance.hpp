#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"

namespace quorvel::swap::jupiter_ultra {

// What the wallet holds of one mint, in the mint's base units.
struct TokenHolding {
  std::uint64_t raw = 0;
  // The mint's decimals as its accounts carry them; none without an account.
  std::optional<std::uint8_t> decimals;
};

// getTokenAccountsByOwner (jsonParsed) at `rpc_url`: the sum of the owner's
// accounts of `mint`. Fails when the provider cannot be reached, answers an
// error, or an account's amount is not a whole number of base units.
runtime::Task<runtime::Result<TokenHolding>> read_wallet_token_balance(net::HttpClient http, std::string rpc_url,
                                                             std::string owner, std::string mint);

// The same at HELIUS_RPC_URL; none when it is not set or the balance cannot
// be read (logged under `tag`).
runtime::Task<std::optional<TokenHolding>> read_wallet_token_balance_configured(std::string owner, std::string mint,
                                                                              std::string tag);

}  // namespace quorvel::swap::jupiter_ultra
