/*
 * Binds the wallet, config row and endpoint command names to their handlers. Each argument is
 * named in the handler's parameter order, and the names are the keys that callers send. Private
 * keys and passwords are taken as SecretText and not as plain strings, and a new command that
 * carries one should do the same.
 */
#include "commands/wallet_commands.hpp"

#include "commands/config_rows.hpp"
#include "commands/handler_frame.hpp"
#include "commands/rpc_settings.hpp"
#include "wallet/encryption_status.hpp"
#include "wallet/key_removal.hpp"
#include "wallet/key_storage.hpp"
#include "wallet/private_key_parse.hpp"
#include "wallet/wallet_unlock.hpp"

namespace quorvel::commands {

using commands::arg;
using wallet::SecretText;

void add_wallet_commands(commands::Dispatcher& dispatcher) {
  dispatcher.add("extract_public_key", commands::command(wallet::parse_private_key, arg<SecretText>("privateKey")));
  dispatcher.add("get_encryption_status", blocking_command(wallet::get_encryption_status_info));
  dispatcher.add("has_encrypted_private_key", blocking_command(wallet::has_encrypted_private_key));
  dispatcher.add("verify_encryption_password",
                 commands::command(wallet::verify_encryption_password, arg<SecretText>("password")));
  dispatcher.add("load_encrypted_private_key",
                 commands::command(wallet::load_encrypted_private_key, arg<SecretText>("password")));
  // The lambda offers a callable with a single SecretText parameter, and moves the password on to
  // the unlock routine instead of copying it.
  dispatcher.add("unlock_wallet_for_trading", commands::command([](SecretText password) {
                   return unlock_trading_wallet(std::move(password));
                 }, arg<SecretText>("password")));
  dispatcher.add("lock_wallet", commands::command(wallet::lock_wallet));
  // The password is optional here, so a call without one still reaches the handler, which decides
  // what that means.
  dispatcher.add("remove_encrypted_private_key",
                 commands::command(wallet::remove_encrypted_private_key, arg<std::optional<SecretText>>("password")));
  // Key and value are both strings, so their order here must follow the handler's parameters; the
  // compiler would not notice a swap. The same goes for the two endpoints of update_rpc_settings.
  dispatcher.add("update_config", commands::command(store_config_value, arg<std::string>("key"), arg<std::string>("value")));
  dispatcher.add("save_helius_rpc_url", commands::command(save_helius_rpc_url, arg<std::string>("rpcUrl")));
  dispatcher.add("save_ai_api_keys", commands::command(save_ai_api_keys, arg<nlohmann::json>("keys")));
  dispatcher.add("get_current_config", blocking_command(get_current_config));
  dispatcher.add("update_rpc_settings", blocking_command(update_rpc_settings, arg<std::string>("heliusRpc"),
                                                              arg<std::string>("quicknodeRpc")));
}

}  // namespace quorvel::commands
