#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

namespace quorvel::solana {

std::string to_base58(const Pubkey& key);
std::string to_base58(const Signature& signature);

// A key or block hash in Base58: exactly 32 bytes, else "invalid length: N
// bytes, expected 32" or the decoder's error.
runtime::Result<Pubkey> pubkey_from_base58(std::string_view text);

}  // namespace quorvel::solana
