#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wallet/secret_text.hpp"

// The wallet's keys for the running session, in two process-wide cells that
// each have their own mutex: the public key (the wallet address) and, once
// the wallet is unlocked, the private-key text as the user gave it. A getter
// that answers none means the wallet is locked. Each operation prints its
// line on standard output, never to the log.
namespace quorvel::wallet {

// What a real trade answers while no private key is cached.
inline constexpr const char* kWalletLockedError = "Wallet must be unlocked for real trades";

// The key as the console and the log show it: 16 characters or fewer whole,
// longer ones as the first 8, "...", the last 8. Counted in code points, so a
// cut never splits one; each byte that is not UTF-8 counts as one. The value
// can be hand-edited, so control characters are escaped.
std::string shown_public_key(std::string_view key);

void cache_public_key(std::string_view public_key);
std::optional<std::string> get_cached_public_key();

// The text replaced is wiped. Copies handed out are SecretTexts too, so they
// wipe themselves when dropped; a copy does not change with the cell.
void cache_private_key(std::string_view private_key);
std::optional<wallet::SecretText> get_cached_private_key();
// Whether the wallet is unlocked, without a copy of the key.
bool has_cached_private_key();

// Empties the public cell, then the private one (wiping it); never both
// locks at once.
void lock_wallet_keys();

}  // namespace quorvel::wallet
