#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "solana/base58.hpp"
#include "solana/hex.hpp"
#include "solana/keypair.hpp"
#include "support/node_script.hpp"

// Wallet keys for signing tests, and tweetnacl (an implementation no one
// here wrote) as the judge of their signatures.
namespace quorvel::swap::test {

inline solana::Keypair wallet(std::uint8_t fill = 0x2a) {
  std::array<std::uint8_t, solana::kSeedBytes> seed{};
  seed.fill(fill);
  return solana::Keypair::from_seed(seed);
}

// The wallet key as a user pastes it: Base58 of the seed and public key.
inline std::string private_key_text(const solana::Keypair& pair, std::uint8_t fill = 0x2a) {
  solana::Bytes bytes(solana::kSeedBytes, fill);
  bytes.insert(bytes.end(), pair.public_key().begin(), pair.public_key().end());
  return solana::base58_encode(bytes);
}

inline bool tweetnacl_verifies(const solana::Pubkey& key, solana::ByteView message,
                               const solana::Signature& signature) {
  const char* tests = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  const char* data_dir = std::getenv("QUORVEL_DATA_DIR");
  if (tests == nullptr || data_dir == nullptr) {
    ADD_FAILURE() << "QUORVEL_TEST_SOURCE_DIR and QUORVEL_DATA_DIR must be set";
    return false;
  }
  using solana::test::to_hex;
  const nlohmann::json input{{"ed25519_verify",
                              {{{"public_key", to_hex(key)}, {"message", to_hex(message)}, {"signature", to_hex(signature)}}}}};
  runtime::Result<nlohmann::json> theirs = support::run_node_script(
      std::filesystem::path(tests) / "solana" / "crosscheck" / "crosscheck.js", {"tweetnacl"}, input, data_dir);
  if (!theirs.ok()) {
    ADD_FAILURE() << theirs.error();
    return false;
  }
  return (*theirs)["ed25519_verify"][0].get<bool>();
}

}  // namespace quorvel::swap::test
