#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/secret_text.hpp"

namespace quorvel::wallet {

// Whether the password opens the stored key, whether encryption is on or
// not; a wrong password is false. Faults: "Failed to verify password: " and
// the settings reader's, the record's or the cipher's text.
runtime::Task<runtime::Result<bool>> verify_encryption_password(wallet::SecretText password);

// Whoever removes or replaces the stored key must know its password: passes
// when no record is stored (or none that could be opened anyway), else only
// with the password that opens it. Faults: "the password of the stored key is
// required", "the password does not open the stored key", the settings
// reader's text.
runtime::Task<runtime::Status> check_stored_key_password(std::optional<wallet::SecretText> password);

// {"publicKey"} of the stored key opened with the password. The wallet view
// only shows the address, so the key itself is wiped here and never leaves
// the back end. Faults: "Failed to load encrypted private key: " and the
// key store's text.
runtime::Task<runtime::Result<nlohmann::json>> load_encrypted_private_key(wallet::SecretText password);

}  // namespace quorvel::wallet
