#include "swap/explorer_link.hpp"

#include "config/address_setting.hpp"
#include "config/config.hpp"

namespace quorvel::trading {

std::string explorer_transaction_url(std::string_view signature) {
  return modules::address_setting(modules::kSolanaExplorerUrlSetting, modules::kDefaultSolanaExplorerUrl) + "/tx/" +
         std::string(signature);
}

}  // namespace quorvel::trading
