#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::stream::metadata {

// Used when the setting is unset or names no gateway.
std::vector<std::string> default_ipfs_gateways();

// The bases of a setting's value: trimmed, empty entries dropped.
std::vector<std::string> parse_ipfs_gateways(std::string_view value);

// The process's gateways, read on first use and fixed after from the setting
// config::kIpfsGatewaysSetting: comma-separated bases in order of
// preference, each ending in "/ipfs/".
const std::vector<std::string>& ipfs_gateways();

}  // namespace quorvel::stream::metadata
