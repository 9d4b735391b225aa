/*
 * Creates, moves and wipes Ed25519 pairs through libsodium, and signs and verifies with them. New
 * pairs come from from_seed, which readies the library first; from_bytes goes through it too, so
 * the public key is derived and not taken from the input. A move copies the arrays and then wipes
 * the source's secret.
 */
#include "solana/keypair.hpp"

#include <sodium.h>

#include <algorithm>

#include "solana/sodium.hpp"

namespace quorvel::solana {

// The calls below write through bare pointers, so these sizes must equal libsodium's.
static_assert(crypto_sign_SECRETKEYBYTES == kKeypairBytes);
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes);
static_assert(crypto_sign_SEEDBYTES == kSeedBytes);
static_assert(crypto_sign_BYTES == kSignatureBytes);

Keypair Keypair::from_seed(std::span<const std::uint8_t, kSeedBytes> seed) {
  ensure_sodium();
  Keypair pair;
  crypto_sign_seed_keypair(pair.public_key_.data(), pair.secret_.data(), seed.data());
  return pair;
}

runtime::Result<Keypair> Keypair::from_bytes(ByteView bytes) {
  if (bytes.size() != kKeypairBytes) return runtime::make_error("a key pair has 64 bytes");
  Keypair pair = from_seed(bytes.first<kSeedBytes>());
  // Bytes 32 to 63 must equal the key derived from bytes 0 to 31.
  if (sodium_memcmp(pair.public_key_.data(), bytes.data() + kSeedBytes, kPublicKeyBytes) != 0) {
    return runtime::make_error("the public key does not belong to the secret key");
  }
  return pair;
}

Keypair::Keypair(Keypair&& other) noexcept : secret_(other.secret_), public_key_(other.public_key_) {
  other.wipe();
}

Keypair& Keypair::operator=(Keypair&& other) noexcept {
  // Without this test a self-move would wipe the only copy of the secret.
  if (this != &other) {
    secret_ = other.secret_;
    public_key_ = other.public_key_;
    other.wipe();
  }
  return *this;
}

Keypair::~Keypair() { wipe(); }

// Unlike a plain fill, sodium_memzero is not optimised away before destruction.
void Keypair::wipe() { sodium_memzero(secret_.data(), secret_.size()); }

Signature Keypair::sign(ByteView message) const {
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_.data());
  return signature;
}

bool verify_signature(const Pubkey& key, ByteView message, const Signature& signature) {
  ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace quorvel::solana
