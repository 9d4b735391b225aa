/*
 * Looks the address up in the settings on each call and checks its form before handing it out.
 */
#include "swap/simulation_wallet.hpp"

#include <string_view>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "swap/swap_api.hpp"
#include "utils/text.hpp"

namespace quorvel::swap {

std::optional<std::string> simulation_wallet_address() {
  const std::optional<std::string> configured = config::EnvStore::get(config::kSimulationUserPublicKeySetting);
  if (!configured) return std::nullopt;
  const std::string_view key = utils::trim(*configured);
  if (!is_account_address(key)) return std::nullopt;
  // The view refers to `configured`, which ends here, so the text is copied.
  return std::string(key);
}

}  // namespace quorvel::swap
