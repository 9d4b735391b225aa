/*
 * Works out the base and search URLs of the swap calls, checks addresses meant for them and makes
 * URLs fit for log lines; nothing here sends a request.
 */
#include "swap/swap_api.hpp"

#include "config/address_setting.hpp"
#include "config/config.hpp"
#include "net/url.hpp"
#include "solana/pubkey.hpp"

namespace quorvel::swap {

std::string swap_v1_base_url() { return config::address_setting(config::kSwapV1UrlSetting, kDefaultSwapV1Url); }

std::string ultra_base_url() { return config::address_setting(config::kUltraUrlSetting, kDefaultUltraUrl); }

std::string token_search_url(std::string_view order_base) {
  constexpr std::string_view kSwapV2 = "/swap/v2";
  if (order_base.ends_with(kSwapV2)) {
    // H/swap/v2 loses its ending and becomes H/tokens/v2/search, while H/ultra/v1 falls through to
    // H/ultra/v1/search.
    return std::string(order_base.substr(0, order_base.size() - kSwapV2.size())) + "/tokens/v2/search";
  }
  return std::string(order_base) + "/search";
}

bool is_account_address(std::string_view text) { return solana::pubkey_from_base58(text).ok(); }

std::string url_for_lines(std::string_view base, std::string_view appended) {
  return net::url_for_log(base) + std::string(appended);
}

}  // namespace quorvel::swap
