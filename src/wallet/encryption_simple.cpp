/*
 * Seals a key text under a password into a record of four JSON fields and opens such records
 * again. Sealing draws a salt and a nonce, derives a cipher key with Argon2id and encrypts;
 * opening repeats the derivation from the salt and cost text kept in the record, so both must
 * survive storage unchanged. The coroutines at the end hand this work to the blocking pool.
 * Decryption and password checks share one path, optionally through a PasswordTries, and recognise
 * a wrong password by the first words of the error.
 */
#include "wallet/encryption_simple.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "runtime/blocking.hpp"
#include "solana/base64.hpp"
#include "solana/sodium.hpp"
#include "utils/json/record.hpp"
#include "utils/parse_number.hpp"
#include "utils/text.hpp"

namespace quorvel::wallet {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Applied when sealing only; open() lets a shorter password go on to the derivation.
constexpr std::size_t kMinPasswordBytes = 8;
constexpr std::string_view kDerivationPrefix = "v2:argon2id:";
// Caps the memory a stored record can make open() ask for: 2^30 bytes, which is 1048576 in the
// record's KiB.
constexpr std::uint64_t kMaxMemoryBytes = std::uint64_t{1} << 30;
// wrong_password() tests for this prefix, so the message of a failed decryption must begin with it
// and the other faults must not.
constexpr const char* kInvalidPassword = "Invalid password";

// crypto_pwhash takes the salt as a bare pointer and reads a fixed number of bytes, so a differing
// size would go unnoticed at run time.
static_assert(kSaltBytes == crypto_pwhash_argon2id_SALTBYTES);
static_assert(EncryptionKey::size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

const auto& form() {
  // Built on the first call and shared by read_json() and write_json(), so both directions use the
  // same names and order.
  static const auto f = utils::json::record<EncryptedPrivateKey>(
      "EncryptedPrivateKey", utils::json::required("encoded_key", &EncryptedPrivateKey::encoded_key),
      utils::json::required("password_hash", &EncryptedPrivateKey::password_hash),
      utils::json::required("salt", &EncryptedPrivateKey::salt),
      utils::json::required("version", &EncryptedPrivateKey::version));
  return f;
}

// Plain decimal digits, nothing else: no sign, no blanks.
std::optional<std::uint64_t> digits(std::string_view text) {
  // Tested here so that a leading sign or blank is refused whatever parse_u64 accepts.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const runtime::Result<std::uint64_t> value = utils::parse_u64(text);
  if (!value.ok()) return std::nullopt;
  return *value;
}

runtime::Error unsupported_derivation(std::string reason) { return runtime::make_error("Unsupported key derivation: " + reason); }

// The version and the derivation text, bound to the ciphertext.
std::string additional_data(const EncryptedPrivateKey& record) {
  std::string data(4, '\0');
  // Lowest byte first, whatever the host's byte order: version 2 gives 02 00 00 00. seal() and
  // open() must build identical bytes or the tag check fails.
  for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<char>((record.version >> (8 * i)) & 0xFF);
  return data + record.password_hash;
}

// Where the first byte that is not UTF-8 sits.
std::string utf8_fault(std::string_view text) {
  // For "ab" followed by the byte FF, two steps of length 1 bring at to 2, where decoding yields
  // length 0 and the message names byte 2.
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    const std::size_t length = utils::decode_utf8(text.substr(at), code);
    if (length == 0) break;
    at += length;
  }
  return fmt::format("invalid UTF-8 sequence at byte {}", at);
}

runtime::Result<solana::Bytes> decode_salt(std::string_view salt_base64) {
  runtime::Result<solana::Bytes> salt = solana::base64_decode(salt_base64);
  if (!salt.ok()) return runtime::make_error("Invalid salt format: " + salt.error());
  // argon2id() passes no salt length on, so a shorter salt would be read past its end.
  if (salt->size() != kSaltBytes) {
    return runtime::make_error(fmt::format("Invalid salt format: {} bytes, expected {}", salt->size(), kSaltBytes));
  }
  return salt;
}

runtime::Result<EncryptionKey> argon2id(std::string_view password, solana::ByteView salt, const KeyDerivation& derivation) {
  solana::ensure_sodium();
  EncryptionKey key;
  // The memory limit is in bytes while the record counts KiB: 262144 KiB becomes 268435456 bytes.
  // libsodium allocates that much during the call, so a failure is returned as an ordinary error.
  if (crypto_pwhash(key.bytes().data(), key.bytes().size(), password.data(), password.size(), salt.data(),
                    derivation.passes, static_cast<std::size_t>(derivation.memory_kib * 1024),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return runtime::make_error("Key derivation ran out of memory");
  }
  return key;
}

runtime::Result<EncryptedPrivateKey> seal(std::string_view key, std::string_view password, const KeyDerivation& derivation) {
  if (password.size() < kMinPasswordBytes) return runtime::make_error("Password must be at least 8 characters");
  solana::ensure_sodium();
  std::array<std::uint8_t, kSaltBytes> salt{};
  // A random salt lets the same password give different cipher keys in different records.
  randombytes_buf(salt.data(), salt.size());
  EncryptedPrivateKey record;
  record.salt = solana::base64_encode(salt);
  // The derivation text and the version must be in place before additional_data() reads them, or
  // the tag would cover other bytes than open() rebuilds.
  record.password_hash = key_derivation_text(derivation);
  record.version = kEncryptionVersion;
  runtime::Result<EncryptionKey> cipher_key = argon2id(password, salt, derivation);
  if (!cipher_key.ok()) return runtime::make_error(cipher_key.error());

  const std::string data = additional_data(record);
  // One buffer holds the nonce, the ciphertext and the tag, in that order. A key text of 88
  // characters needs 24 + 88 + 16 = 128 bytes.
  std::vector<std::uint8_t> sealed(kNonceBytes + key.size() + kTagBytes);
  randombytes_buf(sealed.data(), kNonceBytes);
  // The nonce is read from the front of the buffer and the output starts right behind it, so the
  // nonce has to be drawn before this call.
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      sealed.data() + kNonceBytes, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
      reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, sealed.data(),
      cipher_key->bytes().data());
  record.encoded_key = solana::base64_encode(sealed);
  return record;
}

// The decrypted bytes, in a buffer that wipes itself.
runtime::Result<SecretText> open(const EncryptedPrivateKey& record, std::string_view password) {
  // The checks of the record come before the derivation, so a malformed record gets its own
  // message and costs no Argon2id run.
  if (record.version != kEncryptionVersion) {
    return runtime::make_error(fmt::format("Unsupported encryption version: {}", record.version));
  }
  const runtime::Result<solana::Bytes> salt = decode_salt(record.salt);
  if (!salt.ok()) return runtime::make_error(salt.error());
  runtime::Result<KeyDerivation> derivation = parse_key_derivation(record.password_hash);
  if (!derivation.ok()) return runtime::make_error(derivation.error());
  runtime::Result<solana::Bytes> sealed = solana::base64_decode(record.encoded_key);
  if (!sealed.ok()) return runtime::make_error("Invalid encoded key format: " + sealed.error());
  // Keeps the subtraction that sizes the plain text from wrapping around. Exactly 24 + 16 = 40
  // bytes passes and stands for an empty key text.
  if (sealed->size() < kNonceBytes + kTagBytes) {
    return runtime::make_error(fmt::format("Invalid encoded key format: {} bytes, fewer than a nonce and a tag ({})",
                                  sealed->size(), kNonceBytes + kTagBytes));
  }
  runtime::Result<EncryptionKey> cipher_key = argon2id(password, *salt, *derivation);
  if (!cipher_key.ok()) return runtime::make_error(cipher_key.error());

  const std::string data = additional_data(record);
  std::vector<std::uint8_t> plain(sealed->size() - kNonceBytes - kTagBytes);
  // Covers the failed decryption as well as the good one; the returned SecretText is built before
  // this guard ends.
  WipeOnExit wiped(plain);
  unsigned long long plain_length = 0;
  // A changed salt also fails here, though it is not part of the additional data: it leads to
  // another cipher key.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &plain_length, nullptr, sealed->data() + kNonceBytes, sealed->size() - kNonceBytes,
          reinterpret_cast<const unsigned char*>(data.data()), data.size(), sealed->data(),
          cipher_key->bytes().data()) != 0) {
    return runtime::make_error(kInvalidPassword);
  }
  return SecretText(std::string_view(reinterpret_cast<const char*>(plain.data()), plain_length));
}

}  // namespace

runtime::Status read_json(utils::json::Reader& r, EncryptedPrivateKey& out) { return form().read(r, out); }

void write_json(utils::json::Writer& w, const EncryptedPrivateKey& in) { form().write(w, in); }

std::string key_derivation_text(const KeyDerivation& derivation) {
  return fmt::format("{}m={},t={}", kDerivationPrefix, derivation.memory_kib, derivation.passes);
}

runtime::Result<KeyDerivation> parse_key_derivation(std::string_view text) {
  const std::string expected = fmt::format("expected {}m=<KiB>,t=<passes>", kDerivationPrefix);
  if (!text.starts_with(kDerivationPrefix)) return unsupported_derivation(expected);
  text.remove_prefix(kDerivationPrefix.size());
  const std::size_t comma = text.find(',');
  // The "m=" test comes first, so a comma that is found sits at index 2 or later and comma - 2
  // below cannot wrap.
  if (!text.starts_with("m=") || comma == std::string_view::npos || text.substr(comma + 1, 2) != "t=") {
    return unsupported_derivation(expected);
  }
  // In "m=262144,t=3" the comma is at index 8: six characters from index 2 give 262144, and the
  // rest from index 11 gives 3.
  const std::optional<std::uint64_t> memory_kib = digits(text.substr(2, comma - 2));
  const std::optional<std::uint64_t> passes = digits(text.substr(comma + 3));
  if (!memory_kib || !passes) return unsupported_derivation(expected);
  const std::uint64_t max_kib = std::min<std::uint64_t>(kMaxMemoryBytes, crypto_pwhash_argon2id_MEMLIMIT_MAX) / 1024;
  // Rounded up so that the lowest accepted KiB count is not below libsodium's minimum in bytes:
  // (8192 + 1023) / 1024 = 8.
  const std::uint64_t min_kib = (crypto_pwhash_argon2id_MEMLIMIT_MIN + 1023) / 1024;
  if (*memory_kib < min_kib || *memory_kib > max_kib) {
    return unsupported_derivation(fmt::format("memory of {} KiB is outside {} to {} KiB", *memory_kib, min_kib, max_kib));
  }
  if (*passes < crypto_pwhash_argon2id_OPSLIMIT_MIN || *passes > crypto_pwhash_argon2id_OPSLIMIT_MAX) {
    return unsupported_derivation(fmt::format("{} passes is outside {} to {}", *passes,
                                              crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_OPSLIMIT_MAX));
  }
  return KeyDerivation{*memory_kib, *passes};
}

runtime::Result<EncryptionKey> derive_encryption_key(std::string_view password, std::string_view salt_base64,
                                            const KeyDerivation& derivation) {
  const runtime::Result<solana::Bytes> salt = decode_salt(salt_base64);
  if (!salt.ok()) return runtime::make_error(salt.error());
  return argon2id(password, *salt, derivation);
}

runtime::Task<runtime::Result<EncryptedPrivateKey>> encrypt_private_key(SecretText key, SecretText password,
                                                               KeyDerivation derivation) {
  // The job owns its copies: it runs to its end even when the awaiting task
  // is cancelled.
  co_return co_await runtime::spawn_blocking([key = std::move(key), password = std::move(password), derivation] {
    return seal(key.view(), password.view(), derivation);
  });
}

namespace {

bool wrong_password(const runtime::Result<SecretText>& opened) {
  // A prefix test, because open_in_turn() may append the count and the wait to the text.
  return !opened.ok() && opened.error().starts_with(kInvalidPassword);
}

runtime::Result<SecretText> open_in_turn(const EncryptedPrivateKey& record, std::string_view password, PasswordTries& tries) {
  // Assigned inside the lambda. Should run() return without calling it, the result still reads as
  // a wrong password.
  runtime::Result<SecretText> opened = runtime::make_error(kInvalidPassword);
  // Reports true for an opened record, false for a wrong password, and no value for a fault of the
  // record, which says nothing about the password.
  const std::size_t wrong = tries.run([&]() -> std::optional<bool> {
    opened = open(record, password);
    if (opened.ok()) return true;
    if (wrong_password(opened)) return false;
    return std::nullopt;
  });
  // Success, faults of the record and the first few wrong passwords go back unchanged; the longer
  // message needs both a wrong password and enough of them in a row.
  if (!wrong_password(opened) || wrong < PasswordTries::kFreeWrongTries) return opened;
  const auto wait = std::chrono::duration_cast<std::chrono::seconds>(PasswordTries::wait_after(wrong));
  return runtime::make_error(fmt::format("{}; {} wrong passwords in a row, so the next try first waits {} s", kInvalidPassword,
                                wrong, wait.count()));
}

runtime::Task<runtime::Result<SecretText>> open_on_pool(EncryptedPrivateKey record, SecretText password, PasswordTries* tries) {
  // The record and the password move into the job, but tries is a bare pointer: its object must
  // outlive the job, not just the awaiting task.
  co_return co_await runtime::spawn_blocking([record = std::move(record), password = std::move(password), tries] {
    return tries ? open_in_turn(record, password.view(), *tries) : open(record, password.view());
  });
}

}  // namespace

runtime::Task<runtime::Result<SecretText>> decrypt_private_key(EncryptedPrivateKey record, SecretText password,
                                                      PasswordTries* tries) {
  runtime::Result<SecretText> opened = co_await open_on_pool(std::move(record), std::move(password), tries);
  if (!opened.ok()) co_return opened;
  // Comes after the try has been reported, so a right password over a text that is not UTF-8
  // counts as right there and gives its own error here.
  if (!utils::is_valid_utf8(opened->view())) {
    co_return runtime::make_error("Invalid UTF-8 in decrypted key: " + utf8_fault(opened->view()));
  }
  co_return opened;
}

runtime::Task<runtime::Result<bool>> verify_password(EncryptedPrivateKey record, SecretText password,
                                            PasswordTries* tries) {
  const runtime::Result<SecretText> opened = co_await open_on_pool(std::move(record), std::move(password), tries);
  // Opening the record settles the answer; the key text is dropped without the UTF-8 test of
  // decrypt_private_key().
  if (opened.ok()) co_return true;
  if (wrong_password(opened)) co_return false;
  co_return runtime::make_error(opened.error());
}

}  // namespace quorvel::wallet
