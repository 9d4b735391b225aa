#include "app/environment_from_config.hpp"

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "log/log.hpp"
#include "net/url.hpp"
#include "utils/text.hpp"

namespace quorvel::app {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

constexpr std::size_t kLoggedUrlLength = 50;

// The provider's key may sit in the path or the query: only the origin is
// shown, cut to the line's width.
std::string url_line_text(const std::string& url) {
  std::string shown = net::url_for_log(url);
  if (shown.size() > kLoggedUrlLength) shown = shown.substr(0, kLoggedUrlLength) + "...";
  return shown;
}

// True when the key held a usable value and the store took it.
bool copy_setting(const config::ConfigMap& config, const std::string& key) {
  const auto found = config.find(key);
  if (found == config.end() || utils::trim(found->second).empty()) return false;
  const runtime::Status stored = config::EnvStore::set(key, found->second);
  if (!stored.ok()) {
    kLog.warn("⚠️ Could not set {} from config: {}", key, stored.error());
    return false;
  }
  return true;
}

}  // namespace

std::string init_environment_from_config() {
  const auto config = config::load_config();
  if (!config.ok()) {
    kLog.warn("⚠️ Could not load config file, using default environment: {}", config.error());
    return "Using default environment (config file not found)";
  }
  if (copy_setting(*config, "HELIUS_RPC_URL")) {
    kLog.info("🔗 Loaded HELIUS_RPC_URL from config: {}", url_line_text(config->at("HELIUS_RPC_URL")));
  }
  if (copy_setting(*config, "QUICKNODE_RPC_URL")) kLog.info("🔗 Loaded QUICKNODE_RPC_URL from config");
  for (const std::string_view name : config::kEnvironmentSettings) (void)copy_setting(*config, std::string(name));
  return "Environment variables initialized from config";
}

}  // namespace quorvel::app
