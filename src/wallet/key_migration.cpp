#include "wallet/key_migration.hpp"

#include <optional>
#include <utility>

#include "config/config.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "utils/json/convert.hpp"
#include "wallet/encryption_simple.hpp"
#include "wallet/key_manager.hpp"
#include "wallet/key_storage_guards.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::security::key_manager"};

constexpr std::size_t kMinimumPasswordBytes = 8;

runtime::Task<runtime::Result<config::ConfigMap>> load_settings() {
  runtime::Result<config::ConfigMap> settings = co_await runtime::spawn_blocking([] { return config::load_config(); });
  if (!settings.ok()) co_return runtime::make_error("Failed to load config: " + settings.error());
  co_return settings;
}

// The steps of a migration after the password check; faults unprefixed.
// The save drops the legacy key in the same update that stores the record.
runtime::Task<runtime::Status> migrate(wallet::SecretText password) {
  std::optional<wallet::SecretText> plain_key;
  {
    runtime::Result<config::ConfigMap> settings = co_await load_settings();
    if (!settings.ok()) co_return runtime::Error{settings.error()};
    const wallet::WipeOnExit wiped(*settings);
    const runtime::Status needed = migration_needed(*settings);
    if (!needed.ok()) co_return needed;
    plain_key.emplace(settings->at(kPlainKeySetting));
  }
  // A key saved while this one was being sealed must not be replaced by it.
  wallet::SettingsCheck still_needed = [read = *plain_key](const config::ConfigMap& settings) {
    return migration_still_needed(settings, read.view());
  };
  co_return co_await wallet::save_private_key_encrypted(std::move(*plain_key), std::move(password),
                                                          std::move(still_needed));
}

struct StoredRecord {
  std::string text;
  wallet::EncryptedPrivateKey record;
};

runtime::Task<runtime::Result<StoredRecord>> stored_record() {
  runtime::Result<config::ConfigMap> settings = co_await load_settings();
  if (!settings.ok()) co_return runtime::Error{settings.error()};
  const wallet::WipeOnExit wiped(*settings);
  runtime::Result<wallet::EncryptedPrivateKey> record = wallet::stored_encrypted_key(*settings);
  if (!record.ok()) co_return runtime::Error{record.error()};
  co_return StoredRecord{settings->at(kEncryptedKeySetting), std::move(record).value()};
}

// The plain key lives only until it is sealed again.
runtime::Task<runtime::Result<wallet::EncryptedPrivateKey>> sealed_again(wallet::EncryptedPrivateKey record,
                                                                 wallet::SecretText old_password,
                                                                 wallet::SecretText new_password) {
  runtime::Result<wallet::SecretText> key = co_await wallet::decrypt_private_key(std::move(record), std::move(old_password),
                                                                               &wallet::wallet_password_tries());
  if (!key.ok()) co_return runtime::make_error("Failed to change password: " + key.error());
  runtime::Result<wallet::EncryptedPrivateKey> resealed =
      co_await wallet::encrypt_private_key(std::move(key).value(), std::move(new_password));
  if (!resealed.ok()) co_return runtime::make_error("Failed to change password: " + resealed.error());
  co_return resealed;
}

// The steps of a password change after the new password's check.
runtime::Task<runtime::Status> reseal(wallet::SecretText old_password, wallet::SecretText new_password) {
  runtime::Result<StoredRecord> stored = co_await stored_record();
  if (!stored.ok()) co_return runtime::Error{stored.error()};
  const runtime::Result<wallet::EncryptedPrivateKey> resealed =
      co_await sealed_again(stored->record, std::move(old_password), std::move(new_password));
  if (!resealed.ok()) co_return runtime::Error{resealed.error()};
  co_return co_await runtime::spawn_blocking([old_text = stored->text, new_text = utils::json::to_text(*resealed)] {
    // A key saved meanwhile must not be replaced by the old one.
    return config::update_config_by_step(
        [&](config::ConfigMap& settings) { return replace_sealed_record(settings, old_text, new_text); });
  });
}

}  // namespace

runtime::Task<runtime::Result<std::string>> migrate_to_encrypted_storage(wallet::SecretText password) {
  if (password.size() < kMinimumPasswordBytes) co_return runtime::make_error("Password must be at least 8 characters");
  kLog.info("🔄 Migrating unencrypted private key to encrypted format...");
  const runtime::Status migrated = co_await migrate(std::move(password));
  if (!migrated.ok()) co_return runtime::make_error("Failed to migrate to encrypted storage: " + migrated.error());
  kLog.info("✅ Migration to encrypted format completed successfully");
  co_return std::string("Successfully migrated to encrypted storage");
}

runtime::Task<runtime::Result<std::string>> change_encryption_password(wallet::SecretText old_password,
                                                              wallet::SecretText new_password) {
  if (new_password.size() < kMinimumPasswordBytes) {
    co_return runtime::make_error("New password must be at least 8 characters");
  }
  kLog.info("🔄 Changing encryption password...");
  const runtime::Status changed = co_await reseal(std::move(old_password), std::move(new_password));
  if (!changed.ok()) co_return runtime::make_error("Failed to change encryption password: " + changed.error());
  kLog.info("✅ Encryption password changed successfully");
  co_return std::string("Encryption password changed successfully");
}

}  // namespace quorvel::wallet
