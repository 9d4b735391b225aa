/*
 * Looks up the Helius addresses through modules::address_setting, handing it the setting's name
 * and the default that belongs to it.
 */
#include "trading/helius_endpoints.hpp"

#include "modules/address_setting.hpp"
#include "modules/config.hpp"

namespace quorvel::trading {

std::string helius_mainnet_url() {
  return modules::address_setting(modules::kHeliusMainnetUrlSetting, modules::kDefaultHeliusMainnetUrl);
}

std::string helius_rpc_domain() {
  return modules::address_setting(modules::kHeliusRpcDomainSetting, modules::kDefaultHeliusRpcDomain);
}

}  // namespace quorvel::trading
