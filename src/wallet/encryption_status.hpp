#pragma once

#include <nlohmann/json.hpp>


namespace quorvel::wallet {

// How settings.conf stores the wallet key, keys in ascending order:
// {encryption_enabled, has_encrypted_key, has_legacy_key, migration_needed,
//  public_key, secure_storage}. Keys count by their presence, whatever the
// value; encryption is on only for exactly "true". public_key is the stored
// SOLANA_PUBLIC_KEY, else the legacy key's derived one, else null. An
// unreadable file reads as empty. Reads the file: for the blocking pool.
nlohmann::json get_encryption_status_info();

// An encrypted key is stored and encryption is on; false when the file
// cannot be read.
bool has_encrypted_private_key();

}  // namespace quorvel::wallet
