#include "wallet/key_storage_guards.hpp"

#include "wallet/key_manager.hpp"

namespace quorvel::wallet {

runtime::Status migration_needed(const config::ConfigMap& settings) {
  if (!settings.contains(kPlainKeySetting)) {
    return runtime::make_error("No unencrypted private key found to migrate");
  }
  if (settings.contains(kEncryptedKeySetting)) {
    return runtime::make_error("Encrypted key already exists. Migration not needed.");
  }
  return {};
}

runtime::Status migration_still_needed(const config::ConfigMap& settings, std::string_view plain_key) {
  const runtime::Status needed = migration_needed(settings);
  if (!needed.ok()) return needed;
  if (settings.at(kPlainKeySetting) != plain_key) {
    return runtime::make_error("Unencrypted private key changed while migrating");
  }
  return {};
}

runtime::Status replace_sealed_record(config::ConfigMap& settings, const std::string& old_text, const std::string& new_text) {
  const auto current = settings.find(kEncryptedKeySetting);
  if (current == settings.end() || current->second != old_text) {
    return runtime::make_error("Encrypted key changed while the password was being changed");
  }
  current->second = new_text;
  return {};
}

}  // namespace quorvel::wallet
