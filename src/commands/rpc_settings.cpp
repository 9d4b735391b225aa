#include "commands/rpc_settings.hpp"

#include <array>
#include <string_view>

#include "config/config.hpp"
#include "config/data_dir.hpp"
#include "config/env_store.hpp"
#include "utils/text.hpp"
#include "wallet/wipe.hpp"

namespace quorvel::commands {
namespace {

using ::quorvel::commands::CurrentConfigInfo;

constexpr const char* kHeliusSetting = "HELIUS_RPC_URL";
constexpr const char* kQuickNodeSetting = "QUICKNODE_RPC_URL";

// Key material and the bot token never go into the EnvStore.
constexpr std::array<std::string_view, 4> kNeverExported = {"SOLANA_PRIVATE_KEY", "PRIVATE_KEY",
                                                            "SOLANA_PRIVATE_KEY_ENCRYPTED", "TELEGRAM_BOT_TOKEN"};

bool never_exported(std::string_view key) {
  for (std::string_view secret : kNeverExported) {
    if (key == secret) return true;
  }
  return false;
}

bool blank(std::string_view value) { return utils::trim(value).empty(); }

runtime::Status export_setting(std::string_view key, std::string_view value) {
  const runtime::Status set = config::EnvStore::set(key, value);
  if (!set.ok()) return runtime::make_error("Failed to set environment variable: " + set.error());
  return {};
}

struct RpcSetting {
  const char* key;
  const std::string& url;
};

}  // namespace

runtime::Result<CurrentConfigInfo> get_current_config() {
  runtime::Result<config::ConfigMap> settings = config::load_config();
  if (!settings.ok()) return runtime::make_error(settings.error());
  const wallet::WipeOnExit wiped(*settings);
  for (const auto& [key, value] : *settings) {
    if (never_exported(key)) continue;
    if (runtime::Status exported = export_setting(key, value); !exported.ok()) return runtime::make_error(exported.error());
  }
  if (runtime::Result<std::filesystem::path> dir = config::get_config_dir(); !dir.ok()) return runtime::make_error(dir.error());
  return CurrentConfigInfo::from_settings(*settings);
}

runtime::Status check_rpc_url_scheme(std::string_view provider, std::string_view url) {
  if (blank(url) || url.starts_with("https://")) return {};
  return runtime::Status::failure(std::string(provider) + " RPC URL must start with https://");
}

runtime::Result<std::string> update_rpc_settings(const std::string& helius_rpc, const std::string& quicknode_rpc) {
  if (blank(helius_rpc) && blank(quicknode_rpc)) return runtime::make_error("At least one RPC endpoint is required");
  if (runtime::Status https = check_rpc_url_scheme("Helius", helius_rpc); !https.ok()) return runtime::make_error(https.error());
  if (runtime::Status https = check_rpc_url_scheme("QuickNode", quicknode_rpc); !https.ok()) return runtime::make_error(https.error());
  const RpcSetting given[] = {{kHeliusSetting, helius_rpc}, {kQuickNodeSetting, quicknode_rpc}};
  // A value the EnvStore would refuse is refused before the file changes.
  for (const RpcSetting& setting : given) {
    if (setting.url.find('\0') != std::string::npos) {
      return runtime::make_error(std::string("Failed to set environment variable: The value of ") + setting.key +
                        " holds a NUL character");
    }
  }
  const runtime::Status saved = config::update_config([&](config::ConfigMap& settings) -> runtime::Status {
    for (const RpcSetting& setting : given) {
      if (!blank(setting.url)) settings[setting.key] = setting.url;
    }
    return {};
  });
  if (!saved.ok()) return runtime::make_error(saved.error());
  for (const RpcSetting& setting : given) {
    if (blank(setting.url)) continue;
    if (runtime::Status exported = export_setting(setting.key, setting.url); !exported.ok()) return runtime::make_error(exported.error());
  }
  return std::string("RPC settings updated successfully");
}

}  // namespace quorvel::commands
