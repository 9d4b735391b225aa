/*
 * Resolves the base URLs of the two swap services from settings with built-in fallbacks, and
 * offers small checks and formatting for addresses and logged URLs.
 */
#include "trading/swap_api.hpp"

#include <optional>

#include "modules/config.hpp"
#include "modules/env_store.hpp"
#include "net/url.hpp"
#include "solana/pubkey.hpp"
#include "utils/text.hpp"

namespace quorvel::trading {
namespace {

std::string base_url(std::string_view setting, std::string_view fallback) {
  const std::optional<std::string> configured = modules::EnvStore::get(setting);
  // `base` is a view into `configured`, so that must stay alive until the copy is returned.
  std::string_view base = configured ? utils::trim(*configured) : std::string_view{};
  if (base.empty()) base = fallback;
  while (base.ends_with('/')) base.remove_suffix(1);
  // Without its trailing slashes, "host/v1//" becomes "host/v1", so a path starting with a slash
  // can be appended.
  return std::string(base);
}

}  // namespace

std::string swap_v1_base_url() { return base_url(modules::kSwapV1UrlSetting, kDefaultSwapV1Url); }

std::string ultra_base_url() { return base_url(modules::kUltraUrlSetting, kDefaultUltraUrl); }

bool is_account_address(std::string_view text) { return solana::pubkey_from_base58(text).ok(); }

std::string url_for_lines(std::string_view base, std::string_view appended) {
  return net::url_for_log(base) + std::string(appended);
}

}  // namespace quorvel::trading
