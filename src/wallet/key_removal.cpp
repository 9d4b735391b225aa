#include "wallet/key_removal.hpp"

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "wallet/key_manager.hpp"
#include "wallet/key_storage.hpp"
#include "wallet/wallet_cache.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

runtime::Status remove_stored_keys() {
  return config::update_config_by_step([](config::ConfigMap& settings) -> runtime::Status {
    for (const char* key :
         {kEncryptedKeySetting, kPlainKeySetting, kEncryptionEnabledSetting}) {
      if (auto found = settings.find(key); found != settings.end()) {
        wallet::wipe(found->second);
        settings.erase(found);
      }
    }
    config::EnvStore::remove(kPlainKeySetting);
    return {};
  });
}

}  // namespace

nlohmann::json lock_wallet() {
  lock_wallet_keys();
  return nlohmann::json{{"message", "Wallet locked. Password will be required for next trading operation."},
                        {"success", true}};
}

runtime::Task<runtime::Result<std::string>> remove_encrypted_private_key(std::optional<wallet::SecretText> password) {
  kLog.info("🗑️ Removing encrypted private key...");
  const runtime::Status allowed = co_await check_stored_key_password(std::move(password));
  if (!allowed.ok()) co_return runtime::make_error("Failed to remove encrypted private key: " + allowed.error());
  const runtime::Status removed = co_await runtime::spawn_blocking(remove_stored_keys);
  if (!removed.ok()) co_return runtime::make_error("Failed to remove encrypted private key: " + removed.error());
  kLog.info("✅ Encrypted private key removed successfully");
  co_return std::string("Encrypted private key removed successfully");
}

}  // namespace quorvel::wallet
