#include "trading/helius_endpoints.hpp"

#include <optional>
#include <string_view>

#include "modules/config.hpp"
#include "modules/env_store.hpp"
#include "utils/text.hpp"

namespace quorvel::trading {
namespace {

// A blank setting counts as none.
std::string setting_or(std::string_view name, std::string_view fallback) {
  const std::optional<std::string> configured = modules::EnvStore::get(name);
  const std::string_view value = configured ? utils::trim(*configured) : std::string_view();
  return std::string(value.empty() ? fallback : value);
}

}  // namespace

std::string helius_mainnet_url() {
  return setting_or(modules::kHeliusMainnetUrlSetting, modules::kDefaultHeliusMainnetUrl);
}

std::string helius_rpc_domain() { return setting_or(modules::kHeliusRpcDomainSetting, modules::kDefaultHeliusRpcDomain); }

}  // namespace quorvel::trading
