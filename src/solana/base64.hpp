#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

// Standard Base64 (RFC 4648 section 4) with padding, the form transactions
// and stored keys travel in.
namespace quorvel::solana {

std::string base64_encode(ByteView bytes);

// Only the canonical form decodes: missing or extra padding, non-zero bits
// after the last byte, white space and the URL alphabet are refused, with
// a description of the fault.
runtime::Result<Bytes> base64_decode(std::string_view text);

}  // namespace quorvel::solana
