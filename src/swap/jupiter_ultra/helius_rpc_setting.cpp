/*
 * Looks up the RPC address in a freshly loaded config, keeping a failed load (an error) apart from
 * an absent key (a success holding no value).
 */
#include "swap/jupiter_ultra/helius_rpc_setting.hpp"

#include "config/config.hpp"

namespace quorvel::swap::jupiter_ultra {

runtime::Result<std::optional<std::string>> load_helius_rpc_url() {
  const runtime::Result<config::ConfigMap> config = config::load_config();
  if (!config.ok()) return runtime::make_error(config.error());
  const auto found = config->find("HELIUS_RPC_URL");
  if (found == config->end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

}  // namespace quorvel::swap::jupiter_ultra
