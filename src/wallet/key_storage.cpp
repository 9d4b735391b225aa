#include "wallet/key_storage.hpp"

#include "config/config.hpp"
#include "runtime/blocking.hpp"
#include "wallet/encryption_simple.hpp"
#include "wallet/key_manager.hpp"
#include "wallet/private_key_parse.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::wallet {
namespace {

// The stored record; the settings, a legacy key among them, are wiped after.
runtime::Result<wallet::EncryptedPrivateKey> read_stored_record() {
  runtime::Result<config::ConfigMap> settings = config::load_config();
  if (!settings.ok()) return runtime::make_error("Failed to load config: " + settings.error());
  const wallet::WipeOnExit wiped(*settings);
  return wallet::stored_encrypted_key(*settings);
}

// The stored record when one is there and can be read as one.
runtime::Result<std::optional<wallet::EncryptedPrivateKey>> readable_stored_record() {
  runtime::Result<config::ConfigMap> settings = config::load_config();
  if (!settings.ok()) return runtime::make_error("Failed to load config: " + settings.error());
  const wallet::WipeOnExit wiped(*settings);
  runtime::Result<wallet::EncryptedPrivateKey> record = wallet::stored_encrypted_key(*settings);
  if (!record.ok()) return std::optional<wallet::EncryptedPrivateKey>{};
  return std::optional<wallet::EncryptedPrivateKey>(std::move(record).value());
}

}  // namespace

runtime::Task<runtime::Status> check_stored_key_password(std::optional<wallet::SecretText> password) {
  runtime::Result<std::optional<wallet::EncryptedPrivateKey>> record = co_await runtime::spawn_blocking(readable_stored_record);
  if (!record.ok()) co_return runtime::make_error(record.error());
  if (!*record) co_return runtime::Status{};
  if (!password || password->view().empty()) co_return runtime::make_error("the password of the stored key is required");
  const runtime::Result<bool> opens =
      co_await wallet::verify_password(std::move(**record), std::move(*password), &wallet::wallet_password_tries());
  if (!opens.ok()) co_return runtime::make_error(opens.error());
  if (!*opens) co_return runtime::make_error("the password does not open the stored key");
  co_return runtime::Status{};
}

runtime::Task<runtime::Result<bool>> verify_encryption_password(wallet::SecretText password) {
  runtime::Result<wallet::EncryptedPrivateKey> record = co_await runtime::spawn_blocking(read_stored_record);
  if (!record.ok()) co_return runtime::make_error("Failed to verify password: " + record.error());
  const runtime::Result<bool> matches = co_await wallet::verify_password(std::move(record).value(), std::move(password),
                                                                 &wallet::wallet_password_tries());
  if (!matches.ok()) co_return runtime::make_error("Failed to verify password: " + matches.error());
  co_return *matches;
}

runtime::Task<runtime::Result<nlohmann::json>> load_encrypted_private_key(wallet::SecretText password) {
  const runtime::Result<wallet::SecretText> key = co_await wallet::load_private_key_encrypted(std::move(password));
  if (!key.ok()) co_return runtime::make_error("Failed to load encrypted private key: " + key.error());
  runtime::Result<nlohmann::json> address = parse_private_key(*key);
  if (!address.ok()) co_return runtime::make_error("Failed to load encrypted private key: " + address.error());
  co_return address;
}

}  // namespace quorvel::wallet
