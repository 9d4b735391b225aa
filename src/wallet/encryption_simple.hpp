#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "utils/json/fwd.hpp"
#include "wallet/password_tries.hpp"
#include "wallet/secret_text.hpp"
#include "wallet/wipe.hpp"

// The wallet key as stored under the user's password: an Argon2id key from
// the password and a random salt, and XChaCha20-Poly1305 over the key text
// with the record's version and derivation text as additional data, so a
// wrong password and an edited record alike fail to open.
namespace quorvel::wallet {

inline constexpr std::uint32_t kEncryptionVersion = 2;

// The stored record. Its JSON text is compact, in field order.
struct EncryptedPrivateKey {
  std::string encoded_key;    // Base64 of the nonce, the ciphertext and its tag
  std::string password_hash;  // the derivation: "v2:argon2id:m=262144,t=3" (KiB, passes)
  std::string salt;           // Base64 of 16 random bytes
  std::uint32_t version = 0;
  bool operator==(const EncryptedPrivateKey&) const = default;
};

runtime::Status read_json(utils::json::Reader& r, EncryptedPrivateKey& out);
void write_json(utils::json::Writer& w, const EncryptedPrivateKey& in);

// Argon2id's work: memory in KiB and passes.
struct KeyDerivation {
  std::uint64_t memory_kib = 0;
  std::uint64_t passes = 0;
  bool operator==(const KeyDerivation&) const = default;
};

// libsodium's moderate limits.
inline constexpr KeyDerivation kModerateDerivation{262144, 3};

std::string key_derivation_text(const KeyDerivation& derivation);
// Reads a record's derivation, within libsodium's bounds and at most 1 GiB of
// memory, so that an edited record cannot ask for unbounded work. Fails with
// "Unsupported key derivation: " and the reason.
runtime::Result<KeyDerivation> parse_key_derivation(std::string_view text);

using EncryptionKey = SecretArray<32>;

// Argon2id of the password and the decoded salt; blocks for as long as the
// derivation asks. A salt that is not canonical Base64 of 16 bytes fails with
// "Invalid salt format: " and the fault.
runtime::Result<EncryptionKey> derive_encryption_key(std::string_view password, std::string_view salt_base64,
                                            const KeyDerivation& derivation);

// The three run their key derivation on the blocking pool.

// Fails with "Password must be at least 8 characters" (counted in bytes).
runtime::Task<runtime::Result<EncryptedPrivateKey>> encrypt_private_key(SecretText key, SecretText password,
                                                               KeyDerivation derivation = kModerateDerivation);
// The key text exactly as it was encrypted. Checks the version first
// ("Unsupported encryption version: N"), then the record's texts; a wrong
// password and an edited record both give "Invalid password".
// With `tries` (the wallet's stored record) the try waits its turn there, and
// from the fifth wrong password in a row on the error also tells of the wait.
runtime::Task<runtime::Result<SecretText>> decrypt_private_key(EncryptedPrivateKey record, SecretText password,
                                                      PasswordTries* tries = nullptr);
// A trial decryption: a wrong password is false, faults of the record errors.
runtime::Task<runtime::Result<bool>> verify_password(EncryptedPrivateKey record, SecretText password,
                                            PasswordTries* tries = nullptr);

}  // namespace quorvel::wallet
