#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/secret_text.hpp"

// The wallet screens' and setup wizard's key commands. None of them answers
// or logs a private key or a password.
namespace quorvel::commands {

// {is_unlocked, needs_unlock, public_key}: unlocked as soon as the session's
// public key is cached, whatever the private key.
nlohmann::json check_wallet_unlock_status();

// Ready only with both keys cached; the fixed provider and features.
nlohmann::json check_real_trading_setup();

// A plain key is stored (whatever its value, empty included) and no
// encrypted one; false when settings.conf cannot be read. Reads the file.
bool has_legacy_private_key();

// The data folder's quorvel.db, the folder created when missing. Reads the
// disk.
runtime::Result<std::string> get_default_database_path_for_setup();

// The key stored encrypted under the password, both as given; a key already
// stored is replaced only with its own password (check_stored_key_password).
runtime::Task<runtime::Result<std::string>> save_encrypted_private_key(wallet::SecretText private_key,
                                                              wallet::SecretText password,
                                                              std::optional<wallet::SecretText> current_password);

}  // namespace quorvel::commands
