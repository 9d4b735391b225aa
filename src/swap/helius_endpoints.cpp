#include "swap/helius_endpoints.hpp"

#include "config/address_setting.hpp"
#include "config/config.hpp"

namespace quorvel::trading {

std::string helius_mainnet_url() {
  return modules::address_setting(modules::kHeliusMainnetUrlSetting, modules::kDefaultHeliusMainnetUrl);
}

std::string helius_rpc_domain() {
  return modules::address_setting(modules::kHeliusRpcDomainSetting, modules::kDefaultHeliusRpcDomain);
}

}  // namespace quorvel::trading
