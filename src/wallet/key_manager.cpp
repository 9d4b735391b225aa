/*
 * Saves the wallet key to the settings in encrypted form and loads it back. A save derives the
 * public key, encrypts, and only then changes the settings in one update step; a load reads the
 * settings, requires encryption to be on, parses the record and decrypts it. File access and key
 * derivation are awaited as jobs on the blocking pool, and each failure ends the sequence with an
 * error for the caller.
 */
#include "wallet/key_manager.hpp"

#include "config/config.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "utils/json/convert.hpp"
#include "utils/text.hpp"
#include "wallet/encryption_simple.hpp"
#include "wallet/key_input.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::security::key_manager"};

// The settings changes of a save, once the record exists.
runtime::Status store_record(const std::string& record_text, const runtime::Result<std::string>& public_key,
                    const SettingsCheck& still_valid) {
  return config::update_config_by_step([&](config::ConfigMap& config) -> runtime::Status {
    // Runs before the first change, so a refusal leaves the map as it was. It sees the settings as
    // they are after the slow encryption, not as they were when the save began.
    if (still_valid) {
      const runtime::Status valid = still_valid(config);
      if (!valid.ok()) return valid;
    }
    if (auto plain = config.find(kPlainKeySetting); plain != config.end()) {
      // Wiped before the erase, which would only free the memory with the key text still in it.
      wipe(plain->second);
      config.erase(plain);
    }
    // A key whose public key cannot be derived is still stored encrypted; only this entry is
    // skipped.
    if (public_key.ok()) {
      config[kPublicKeySetting] = *public_key;
      kLog.info("✅ Public key extracted and saved");
    }
    // Record and flag are set in the same step because load_private_key_encrypted() demands both.
    config[kEncryptedKeySetting] = record_text;
    config[kEncryptionEnabledSetting] = "true";
    return {};
  });
}

// The reader's errors quote the string values they met; a plain key pasted
// where the record belongs would come back in the message.
std::string without_quoted_values(std::string_view error) {
  std::string out;
  for (std::size_t i = 0; i < error.size(); ++i) {
    if (error[i] != '"') {
      out += error[i];
      continue;
    }
    for (++i; i < error.size() && error[i] != '"'; ++i) {
      // Steps over the escaped character, so that an escaped quote does not end the skipped value
      // early.
      if (error[i] == '\\') ++i;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

}  // namespace

runtime::Result<EncryptedPrivateKey> stored_encrypted_key(const config::ConfigMap& settings) {
  const auto stored = settings.find(kEncryptedKeySetting);
  if (stored == settings.end()) return runtime::make_error("No encrypted private key found");
  runtime::Result<EncryptedPrivateKey> record = utils::json::from_text<EncryptedPrivateKey>(stored->second);
  if (!record.ok()) return runtime::make_error("Failed to parse encrypted key: " + without_quoted_values(record.error()));
  return record;
}

runtime::Task<runtime::Status> save_private_key_encrypted(SecretText key, SecretText password, SettingsCheck still_valid) {
  kLog.info("🔐 Saving encrypted private key...");
  if (utils::trim(key.view()).empty()) co_return runtime::make_error("Private key cannot be empty");
  // Kept as a Result and not checked here; store_record() decides what a failure means.
  runtime::Result<std::string> public_key = derive_public_key(key.view());
  // The derivation finishes before the settings update begins, so the update step does not have to
  // wait for Argon2id.
  const runtime::Result<EncryptedPrivateKey> record = co_await encrypt_private_key(key, std::move(password));
  if (!record.ok()) co_return runtime::make_error("Failed to encrypt private key: " + record.error());
  const std::string record_text = utils::json::to_text(*record);

  // The lambda captures everything by value, so the job does not depend on this coroutine's
  // locals.
  const runtime::Status stored = co_await runtime::spawn_blocking(
      [record_text, public_key = std::move(public_key), still_valid = std::move(still_valid)] {
        return store_record(record_text, public_key, still_valid);
      });
  if (!stored.ok()) co_return stored;
  kLog.info("✅ Private key encrypted and saved successfully");
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<SecretText>> load_private_key_encrypted(SecretText password) {
  kLog.info("🔓 Loading encrypted private key...");
  runtime::Result<config::ConfigMap> config = co_await runtime::spawn_blocking([] { return config::load_config(); });
  if (!config.ok()) co_return runtime::make_error("Failed to load config: " + config.error());
  // A legacy plain key may still be there: this load never uses it.
  if (auto plain = config->find(kPlainKeySetting); plain != config->end()) wipe(plain->second);
  const auto enabled = config->find(kEncryptionEnabledSetting);
  // Tested before the record is looked up, so with encryption off a stored record is ignored.
  if (enabled == config->end() || enabled->second != "true") {
    co_return runtime::make_error("Encryption is not enabled. Use legacy method or enable encryption first.");
  }
  runtime::Result<EncryptedPrivateKey> record = stored_encrypted_key(*config);
  if (!record.ok()) co_return runtime::make_error(record.error());
  // Passing the wallet's shared PasswordTries makes wrong passwords here count together with other
  // tries that use it.
  runtime::Result<SecretText> key =
      co_await decrypt_private_key(std::move(record).value(), std::move(password), &wallet_password_tries());
  // The wrong-password text follows this prefix, so callers cannot recognise it by how the message
  // begins.
  if (!key.ok()) co_return runtime::make_error("Failed to decrypt private key: " + key.error());
  kLog.info("✅ Private key decrypted successfully");
  co_return key;
}

}  // namespace quorvel::wallet
