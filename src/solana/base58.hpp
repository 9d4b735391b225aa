#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

// Base58 with the Bitcoin alphabet, as Solana writes keys, signatures and
// block hashes. Each leading zero byte is one leading "1".
namespace quorvel::solana {

inline constexpr std::string_view kBase58Alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

std::string base58_encode(ByteView bytes);

// Any character outside the alphabet, white space included, fails with
// "provided string contained invalid character 'l' at byte 3". The result
// holds the decoded bytes and nothing else, so a caller that wipes it wipes
// the key it came from.
runtime::Result<Bytes> base58_decode(std::string_view text);

}  // namespace quorvel::solana
