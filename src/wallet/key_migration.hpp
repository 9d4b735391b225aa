#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "wallet/secret_text.hpp"

// Moves of the stored wallet key between its forms in settings.conf. Every
// write goes through update_config, so a file that cannot be read is never
// written over.
namespace quorvel::wallet {

// A legacy plain key stored encrypted under `password` and dropped. Refuses
// when there is none, or an encrypted key is stored already.
runtime::Task<runtime::Result<std::string>> migrate_to_encrypted_storage(wallet::SecretText password);

// The stored key opened with the old password and sealed again under the
// new one, with a new salt; the session's unlocked keys are not touched.
runtime::Task<runtime::Result<std::string>> change_encryption_password(wallet::SecretText old_password,
                                                              wallet::SecretText new_password);

}  // namespace quorvel::wallet
