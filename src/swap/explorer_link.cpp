/*
 * Joins the configured explorer base, "/tx/" and the signature, which is appended as given,
 * without a check or escaping.
 */
#include "swap/explorer_link.hpp"

#include "config/address_setting.hpp"
#include "config/config.hpp"

namespace quorvel::swap {

std::string explorer_transaction_url(std::string_view signature) {
  return config::address_setting(config::kSolanaExplorerUrlSetting, config::kDefaultSolanaExplorerUrl) + "/tx/" +
         std::string(signature);
}

}  // namespace quorvel::swap
