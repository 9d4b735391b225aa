#pragma once

#include <string>
#include <string_view>

#include "commands/current_config_info.hpp"
#include "runtime/result.hpp"

// The settings view's endpoints. Both read or write settings.conf: for the
// blocking pool.
namespace quorvel::commands {

// What settings.conf holds, as the settings view shows it. On the way every
// key of the file is copied into the EnvStore, except the key material and
// the bot token. Faults: the settings reader's text, the data folder's, or
// "Failed to set environment variable: " and the refusal.
runtime::Result<::quorvel::commands::CurrentConfigInfo> get_current_config();

// Checks, in this order, that one URL is given (not blank) and that each
// given one begins with "https://" exactly as sent; saves the given ones
// unchanged in settings.conf (a blank one leaves its stored URL alone), then
// into the EnvStore. Faults: the checks' texts, "Failed to set environment
// variable: " (nothing saved), the settings file's texts (EnvStore left as
// it was).
// "<provider> RPC URL must start with https://" for a URL that is given (not
// blank) and does not begin so; the settings view asks the same.
runtime::Status check_rpc_url_scheme(std::string_view provider, std::string_view url);

runtime::Result<std::string> update_rpc_settings(const std::string& helius_rpc, const std::string& quicknode_rpc);

}  // namespace quorvel::commands
