/*
 * Answers the wallet screens from two sources: the session's key cache for the unlock and
 * readiness checks, and the settings file for the search for an unencrypted key. Saving a key runs
 * in two awaited steps, first the check of the password that guards a stored key, then the
 * encrypted write, and an error in either ends the command with the same prefix.
 */
#include "commands/key_setup.hpp"

#include <optional>
#include <utility>

#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "trading/orders/real_trading_jupiter.hpp"
#include "wallet/key_manager.hpp"
#include "wallet/key_storage.hpp"
#include "wallet/wallet_cache.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::commands {

nlohmann::json check_wallet_unlock_status() {
  const std::optional<std::string> public_key = wallet::get_cached_public_key();
  return {{"is_unlocked", public_key.has_value()},
          {"needs_unlock", !public_key.has_value()},
          {"public_key", public_key ? nlohmann::json(*public_key) : nlohmann::json(nullptr)}};
}

nlohmann::json check_real_trading_setup() {
  // A cached public key without its private key gives is_unlocked true in
  // check_wallet_unlock_status but valid false here.
  const bool ready = wallet::has_cached_private_key() && wallet::get_cached_public_key().has_value();
  return {{"features",
           {{"automatic_priority_fees", true},
            {"automatic_slippage", true},
            {"integrator_fees", "0.25%"},
            {"mev_protection", true},
            {"sub_second_execution", true}}},
          {"has_wallet", ready},
          {"message", ready ? "Ready to trade with Jupiter Ultra API" : "Please unlock your wallet to start trading"},
          {"provider", ::quorvel::trading::kUltraProvider},
          {"valid", ready}};
}

bool has_legacy_private_key() {
  runtime::Result<config::ConfigMap> settings = config::load_config();
  if (!settings.ok()) return false;
  // The loaded map may hold the key as plain text. Declared after `settings`, this guard is
  // destroyed before it, so the map still exists when it is wiped.
  const wallet::WipeOnExit wiped(*settings);
  return settings->contains(wallet::kPlainKeySetting) && !settings->contains(wallet::kEncryptedKeySetting);
}

runtime::Result<std::string> get_default_database_path_for_setup() {
  const runtime::Result<std::filesystem::path> folder = config::get_config_dir();
  if (!folder.ok()) return runtime::Error{folder.error()};
  return (*folder / "quorvel.db").string();
}

runtime::Task<runtime::Result<std::string>> save_encrypted_private_key(wallet::SecretText private_key,
                                                              wallet::SecretText password,
                                                              std::optional<wallet::SecretText> current_password) {
  // Must come before the save, which would otherwise replace a stored key without its own
  // password.
  const runtime::Status allowed = co_await check_stored_key_password(std::move(current_password));
  if (!allowed.ok()) co_return runtime::make_error("Failed to save encrypted private key: " + allowed.error());
  const runtime::Status saved = co_await wallet::save_private_key_encrypted(std::move(private_key), std::move(password));
  if (!saved.ok()) co_return runtime::make_error("Failed to save encrypted private key: " + saved.error());
  co_return std::string("Private key encrypted and saved successfully");
}

}  // namespace quorvel::commands
