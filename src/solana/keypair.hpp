#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "runtime/result.hpp"
#include "solana/bytes.hpp"

namespace quorvel::solana {

// An Ed25519 signing pair. The secret is wiped when the pair is dropped or
// moved from; the pair cannot be copied.
class Keypair {
 public:
  // The pair of a 32-byte seed (RFC 8032 key generation).
  static Keypair from_seed(std::span<const std::uint8_t, kSeedBytes> seed);
  // 64 bytes, the seed followed by its public key; refused when the public
  // half does not belong to the seed.
  static runtime::Result<Keypair> from_bytes(ByteView bytes);

  Keypair(Keypair&& other) noexcept;
  Keypair& operator=(Keypair&& other) noexcept;
  Keypair(const Keypair&) = delete;
  Keypair& operator=(const Keypair&) = delete;
  ~Keypair();

  const Pubkey& public_key() const { return public_key_; }
  // Ed25519 is deterministic: one message, one signature.
  Signature sign(ByteView message) const;

 private:
  Keypair() = default;
  void wipe();

  std::array<std::uint8_t, kKeypairBytes> secret_{};  // seed, then public key
  Pubkey public_key_{};
};

bool verify_signature(const Pubkey& key, ByteView message, const Signature& signature);

}  // namespace quorvel::solana
