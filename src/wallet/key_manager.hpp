#pragma once

#include <functional>

#include "config/config.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/encryption_simple.hpp"
#include "wallet/secret_text.hpp"

// The wallet's private key in settings.conf, only ever encrypted under the
// user's password (encryption_simple.hpp). Both operations log their steps,
// never the key, the password or the record.
namespace quorvel::wallet {

inline constexpr const char* kEncryptedKeySetting = "SOLANA_PRIVATE_KEY_ENCRYPTED";
inline constexpr const char* kEncryptionEnabledSetting = "ENCRYPTION_ENABLED";
inline constexpr const char* kPublicKeySetting = "SOLANA_PUBLIC_KEY";
inline constexpr const char* kPlainKeySetting = "SOLANA_PRIVATE_KEY";

// A condition on the settings as they are when a save writes them; its
// refusal is answered and nothing is written.
using SettingsCheck = std::function<runtime::Status(const config::ConfigMap&)>;

// Stores the key text as given (blanks included) and drops any plain key.
// The encryption is done before the settings are touched; then one update
// from load to save, so a concurrent writer loses nothing, with `still_valid`
// (when given) checked inside it. A file that exists but cannot be read
// fails with "Failed to load config: " and is left as it was.
runtime::Task<runtime::Status> save_private_key_encrypted(SecretText key, SecretText password,
                                                 SettingsCheck still_valid = nullptr);

// The record stored in `settings`: "No encrypted private key found" without
// one, else "Failed to parse encrypted key: " and the reader's fault (never
// the values it met).
runtime::Result<EncryptedPrivateKey> stored_encrypted_key(const config::ConfigMap& settings);

// The stored key text; never writes the settings.
runtime::Task<runtime::Result<SecretText>> load_private_key_encrypted(SecretText password);

}  // namespace quorvel::wallet
