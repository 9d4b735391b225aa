/*
 * Turns keys and signatures into Base58 text, and text back into keys.
 */
#include "solana/pubkey.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "solana/base58.hpp"

namespace quorvel::solana {

std::string to_base58(const Pubkey& key) { return base58_encode(key); }

std::string to_base58(const Signature& signature) { return base58_encode(signature); }

runtime::Result<Pubkey> pubkey_from_base58(std::string_view text) {
  runtime::Result<Bytes> bytes = base58_decode(text);
  if (!bytes.ok()) return runtime::make_error(bytes.error());
  // The decoder returns as many bytes as the text yields, so the size is known only now. The copy
  // below depends on this test, as it fills a 32-byte array.
  if (bytes->size() != kPublicKeyBytes) {
    return runtime::make_error(fmt::format("invalid length: {} bytes, expected {}", bytes->size(), kPublicKeyBytes));
  }
  Pubkey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace quorvel::solana
