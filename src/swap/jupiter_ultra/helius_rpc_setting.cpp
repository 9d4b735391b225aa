#include "swap/jupiter_ultra/helius_rpc_setting.hpp"

#include "config/config.hpp"

namespace quorvel::swap::jupiter_ultra {

Result<std::optional<std::string>> load_helius_rpc_url() {
  const Result<config::ConfigMap> config = config::load_config();
  if (!config.ok()) return make_error(config.error());
  const auto found = config->find("HELIUS_RPC_URL");
  if (found == config->end()) return std::optional<std::string>();
  return std::optional<std::string>(found->second);
}

}  // namespace quorvel::swap::jupiter_ultra
