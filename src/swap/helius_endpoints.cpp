/*
 * Looks up both Helius addresses through the address settings rule on each call, passing the
 * setting's name and its built-in default.
 */
#include "swap/helius_endpoints.hpp"

#include "config/address_setting.hpp"
#include "config/config.hpp"

namespace quorvel::swap {

std::string helius_mainnet_url() {
  return config::address_setting(config::kHeliusMainnetUrlSetting, config::kDefaultHeliusMainnetUrl);
}

std::string helius_rpc_domain() {
  return config::address_setting(config::kHeliusRpcDomainSetting, config::kDefaultHeliusRpcDomain);
}

}  // namespace quorvel::swap
