/*
 * Splits a comma-separated setting into gateway bases and keeps one list for the process, with a
 * built-in list to fall back on.
 */
#include "stream/metadata/ipfs_gateways.hpp"

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "utils/cells.hpp"
#include "utils/text.hpp"

namespace quorvel::stream::metadata {

std::vector<std::string> default_ipfs_gateways() {
  return {"https://ipfs.io/ipfs/", "https://dweb.link/ipfs/", "https://gateway.pinata.cloud/ipfs/",
          "https://w3s.link/ipfs/", "https://4everland.io/ipfs/"};
}

std::vector<std::string> parse_ipfs_gateways(std::string_view value) {
  std::vector<std::string> gateways;
  while (!value.empty()) {
    const auto comma = value.find(',');
    const std::string_view entry = utils::trim(value.substr(0, comma));
    if (!entry.empty()) gateways.emplace_back(entry);
    // The last entry has no comma after it. Without this break npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return gateways;
}

const std::vector<std::string>& ipfs_gateways() {
  static utils::OnceCell<std::vector<std::string>> gateways;
  return gateways.get_or_init([] {
    auto configured = config::EnvStore::get(config::kIpfsGatewaysSetting);
    auto list = configured ? parse_ipfs_gateways(*configured) : std::vector<std::string>{};
    // A value holding nothing but commas parses to an empty list and gets the defaults too.
    return list.empty() ? default_ipfs_gateways() : list;
  });
}

}  // namespace quorvel::stream::metadata
