#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "solana/keypair.hpp"

// The private-key texts a user pastes: Base58 of a 32-byte Ed25519 seed or of
// a 64-byte pair (seed, then public key), or a JSON array of those bytes. The
// seed alone decides the key: a second half that does not belong to it is
// neither used nor checked. None of these change the text or log it.
namespace quorvel::wallet {

// For a key being saved: the public key's Base58 text, or
// "Invalid JSON array format", "Invalid keypair length in JSON: expected 32
// or 64, got N", "Unsupported private key format".
runtime::Result<std::string> derive_public_key(std::string_view key_text);

// For a wallet being unlocked: the public key's Base58 text, or "Private key
// cannot be empty", or one text for every other fault.
runtime::Result<std::string> public_key_from_private_key(std::string_view key_text);

// The signing pair of a cached key text, from every form
// public_key_from_private_key accepts, so that a wallet that unlocks can
// sign for the very address it shows. Fails with "Failed to decode private
// key: " or "Invalid private key format: " and the reason.
runtime::Result<solana::Keypair> keypair_from_base58(std::string_view key_text);

}  // namespace quorvel::wallet
