#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/secret_text.hpp"

namespace quorvel::wallet {

// Empties the session's key cache (public key first, the private key
// wiped); settings, database and balances stay. Answers {message, success}.
nlohmann::json lock_wallet();

// With the stored key's password (check_stored_key_password), takes
// SOLANA_PRIVATE_KEY_ENCRYPTED, SOLANA_PRIVATE_KEY and ENCRYPTION_ENABLED out
// of settings.conf (every other key kept) and SOLANA_PRIVATE_KEY out of the
// EnvStore; an unlocked wallet stays unlocked. Faults: "Failed to remove
// encrypted private key: " and the failed step.
runtime::Task<runtime::Result<std::string>> remove_encrypted_private_key(std::optional<wallet::SecretText> password);

}  // namespace quorvel::wallet
