#pragma once

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "wallet/secret_text.hpp"

namespace quorvel::wallet {

inline constexpr const char* kInvalidPrivateKeyFormat =
    "Invalid private key format. Expected base58 string or JSON array of 32 or 64 bytes";

// {"publicKey": Base58} of a pasted private key: Base58 of 32 or 64 bytes
// (the text as given, so surrounding blanks refuse it) or a JSON array of as
// many byte values; the first 32 bytes are the seed, a second half is never
// compared. "Private key cannot be empty" for a blank text, else
// kInvalidPrivateKeyFormat. Nothing is logged or kept.
runtime::Result<nlohmann::json> parse_private_key(const wallet::SecretText& private_key);

}  // namespace quorvel::wallet
