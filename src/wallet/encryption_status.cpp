/*
 * Answers how the wallet key is stored by loading the settings afresh on each call and looking at
 * which entries are present. Both public functions keep the loaded map in a local variable guarded
 * by WipeOnExit, since it may hold a plain key, and return only values computed from it.
 */
#include "wallet/encryption_status.hpp"

#include "config/config.hpp"
#include "wallet/key_input.hpp"
#include "wallet/key_manager.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

// The file as a map, empty when it cannot be read.
config::ConfigMap readable_settings() {
  runtime::Result<config::ConfigMap> loaded = config::load_config();
  return loaded.ok() ? std::move(loaded).value() : config::ConfigMap{};
}

bool encryption_enabled(const config::ConfigMap& settings) {
  const auto enabled = settings.find(kEncryptionEnabledSetting);
  return enabled != settings.end() && enabled->second == "true";
}

nlohmann::json encryption_status_of(const config::ConfigMap& settings) {
  const bool encrypted = settings.contains(kEncryptedKeySetting);
  const auto legacy = settings.find(kPlainKeySetting);
  const bool enabled = encryption_enabled(settings);
  nlohmann::json public_key = nullptr;
  if (const auto stored = settings.find(kPublicKeySetting); stored != settings.end()) {
    // A stored public key wins even when a legacy key is present, which saves deriving it.
    public_key = stored->second;
  } else if (legacy != settings.end()) {
    // A legacy key that cannot be parsed leaves public_key null instead of failing the whole
    // status.
    if (runtime::Result<std::string> derived = wallet::derive_public_key(legacy->second); derived.ok()) public_key = *derived;
  }
  // With only a legacy key, migration_needed is true and secure_storage false; once an encrypted
  // key is stored beside it, migration_needed turns false.
  return nlohmann::json{{"encryption_enabled", enabled},
                        {"has_encrypted_key", encrypted},
                        {"has_legacy_key", legacy != settings.end()},
                        {"migration_needed", legacy != settings.end() && !encrypted},
                        {"public_key", std::move(public_key)},
                        {"secure_storage", encrypted && enabled}};
}

}  // namespace

nlohmann::json get_encryption_status_info() {
  config::ConfigMap settings = readable_settings();
  // The map is not const so that it can be wiped; the result is built before that happens.
  const wallet::WipeOnExit wiped(settings);
  return encryption_status_of(settings);
}

bool has_encrypted_private_key() {
  config::ConfigMap settings = readable_settings();
  const wallet::WipeOnExit wiped(settings);
  return settings.contains(kEncryptedKeySetting) && encryption_enabled(settings);
}

}  // namespace quorvel::wallet
