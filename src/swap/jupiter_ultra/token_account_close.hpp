#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap::jupiter_ultra {

inline constexpr const char* kAlreadyClosed = "already_closed";
inline constexpr const char* kTokenProgramId = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";

// After a full sell: closes the owner's (first) token account of `mint` so
// that its rent returns to the owner, through HELIUS_RPC_URL. Only a balance
// of exactly 0 is closed. Signs with the unlocked wallet's key, which must
// be `owner`'s; the copy is wiped after signing. Gives the close's signature,
// or kAlreadyClosed when the owner holds no such account. Progress lines go
// to standard output.
runtime::Task<runtime::Result<std::string>> close_token_account_after_sell(const UltraHttpClient& client, std::string owner,
                                                                  std::string mint);

}  // namespace quorvel::swap::jupiter_ultra
